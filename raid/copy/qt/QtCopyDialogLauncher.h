#pragma once
// The utility's CopyDialogLauncher: the create page's duplicate and split and the delete
// page's rebuild as modal Qt dialogs.
#include "raid/copy/qt/CopyDialogView.h"
#include "raid/pages/CopyDialogLauncher.h"

namespace kov {

class QtCopyDialogLauncher final : public CopyDialogLauncher {
public:
    explicit QtCopyDialogLauncher(CopyDialogEnv env) : env_(std::move(env)) {}

    void RunMirrorDuplicate(const CreateRequest& request, CreatePageHooks* createPage) override;
    void RunStripeSplit(const CreateRequest& request, CreatePageHooks* createPage) override;
    void RunRebuild(int arrayIndex, DeletePageHooks* deletePage) override;

private:
    CopyDialogEnv env_;
};

} // namespace kov
