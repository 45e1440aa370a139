/*
 * Finishes a journaled copy in a small window that has a description, a progress bar and a label
 * but no start button. The engine is started against the view, the view runs modally while the
 * engine is still working, and the result is taken before the engine is destroyed.
 */
#include "raid/copy/qt/ResumeCopyDialog.h"

#include "raid/copy/NonSync.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kov {
namespace {

class ResumeCopyView final : public CopyDialogView {
public:
    ResumeCopyView(const CopyDialogEnv& env, const InterruptedCopy& copy)
        : CopyDialogView(env.inventory.services().messageBox, kResumeCaption, env.parent) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label(0, DescribeJournal(copy.journal).c_str()));
        const ProgressControls controls = ResumeProgressControls(copy.journal.engine);
        addProgress(layout, controls.bar, controls.label, "");
    }
};

} // namespace

bool RunResumedCopy(const CopyDialogEnv& env, const InterruptedCopy& copy) {
    ResumeCopyView view(env, copy);
    auto resumed = StartResumedCopy(env.context(view), copy.journal, copy.target);
    CopyDialog* engine = resumed->engine.get();
    view.setCloseHandler([engine] { engine->close(); });
    // An engine that is missing or has already ended leaves nothing to wait for, so the window is
    // not run.
    if (engine && !engine->ended())
        view.run();
    const bool ok = engine && engine->succeeded();
    resumed->engine.reset(); // the dialog's destruction: stops the worker and waits for it
    // Only a synchronisation carries a non-sync mark, so other engines skip the clearing and the
    // recheck that follows it.
    if (ok && copy.journal.engine == CopyEngine::Synchronize) {
        ClearNonSync(env.inventory, copy.target.controller, copy.target.array);
        RecheckAfterChange(env.inventory);
    }
    return ok;
}

} // namespace kov
