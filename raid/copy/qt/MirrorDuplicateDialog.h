#pragma once
// The mirror duplicate dialog (resource 155) over the MirrorDuplicate engine.
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/qt/CopyDialogView.h"

#include <memory>

namespace kov {

class MirrorDuplicateDialog final : public CopyDialogView {
public:
    MirrorDuplicateDialog(const CopyDialogEnv& env, const CreateRequest& request,
                          CreatePageHooks* createPage);
    ~MirrorDuplicateDialog() override;
    // Modal; true when the duplicate succeeded.
    bool runDialog();
    MirrorDuplicate* engine() { return engine_.get(); }

private:
    std::unique_ptr<MirrorDuplicate> engine_;
};

} // namespace kov
