/*
 * Builds the mirror duplicate's controls and runs them over an engine that the dialog owns and
 * serves as view. The controls come first, then the engine and its connections, and initDialog()
 * last, since it may address any of them. runDialog() can be used once, because it destroys the
 * engine before it returns.
 */
#include "raid/copy/qt/MirrorDuplicateDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kov {

using namespace duplicate;

MirrorDuplicateDialog::MirrorDuplicateDialog(const CopyDialogEnv& env, const CreateRequest& request,
                                             CreatePageHooks* createPage)
    : CopyDialogView(env.inventory.services().messageBox, kCaption, env.parent) {
    auto* layout = new QVBoxLayout(this);
    auto* members = new QGroupBox(QStringLiteral("Duplicating Disk Members"), this);
    auto* grid = new QGridLayout(members);
    grid->addWidget(label(0, "Source :"), 0, 0);
    grid->addWidget(readOnlyEdit(kSourceEdit), 0, 1);
    grid->addWidget(label(0, "Target :"), 1, 0);
    grid->addWidget(readOnlyEdit(kTargetEdit), 1, 1);
    layout->addWidget(members);
    addProgress(layout, kProgressBar, kProgressLabel, "< Disk Copy Remaining Sector>");
    QPushButton* start = addStartButton(layout, kStartButton);

    engine_ = std::make_unique<MirrorDuplicate>(env.context(*this, createPage), request);
    connect(start, &QPushButton::clicked, this, [this] { engine_->start(); });
    setCloseHandler([this] { engine_->close(); });
    // If the engine ends the dialog in here, run() later returns without showing it.
    engine_->initDialog();
}

// engine_ is destroyed before the base class, so the view it refers to outlives it.
MirrorDuplicateDialog::~MirrorDuplicateDialog() = default;

bool MirrorDuplicateDialog::runDialog() {
    run();
    // Read before the reset, which destroys the object that knows the answer.
    const bool ok = engine_->succeeded();
    engine_.reset(); // the dialog's destruction: stops the worker and waits for it
    return ok;
}

} // namespace kov
