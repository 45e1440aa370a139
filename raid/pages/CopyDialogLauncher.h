#pragma once
// How a page opens the copy dialogs: the create page dispatches to the mirror duplicate and
// the stripe split, the delete page to the rebuild. The utility implements it with the Qt
// dialogs; tests with a recorder. Each call runs its dialog modally and returns when it ended.
#include "library/PageHooks.h"
#include "raid/pages/CreateRequest.h"

namespace kov {

class CopyDialogLauncher {
public:
    virtual ~CopyDialogLauncher() = default;
    virtual void RunMirrorDuplicate(const CreateRequest& request, CreatePageHooks* createPage) = 0;
    virtual void RunStripeSplit(const CreateRequest& request, CreatePageHooks* createPage) = 0;
    // `arrayIndex`: the delete page's selected array on the selected controller.
    virtual void RunRebuild(int arrayIndex, DeletePageHooks* deletePage) = 0;
};

} // namespace kov
