/*
 * Runs each copy dialog as a local object built from the stored environment and the page's
 * arguments, so a call returns only after the modal run has ended and the dialog is destroyed.
 */
#include "raid/copy/qt/QtCopyDialogLauncher.h"

#include "raid/copy/qt/MirrorDuplicateDialog.h"
#include "raid/copy/qt/RebuildDialog.h"
#include "raid/copy/qt/StripeSplitDialog.h"

namespace kov {

void QtCopyDialogLauncher::RunMirrorDuplicate(const CreateRequest& request,
                                              CreatePageHooks* createPage) {
    MirrorDuplicateDialog dialog(env_, request, createPage);
    dialog.runDialog();
}

void QtCopyDialogLauncher::RunStripeSplit(const CreateRequest& request,
                                          CreatePageHooks* createPage) {
    StripeSplitDialog dialog(env_, request, createPage);
    dialog.runDialog();
}

// The success flag from runDialog is dropped, because the launcher interface returns nothing.
void QtCopyDialogLauncher::RunRebuild(int arrayIndex, DeletePageHooks* deletePage) {
    RebuildDialog dialog(env_, arrayIndex, deletePage);
    dialog.runDialog();
}

} // namespace kov
