/*
 * Shows up to two source and target pairs of an unsynchronised mirror and passes the user's swaps,
 * start and close to a Synchronize engine owned by the dialog. The edits are created under their
 * control ids before the engine exists, and the engine's initialise runs after the connections are
 * made. runDialog reports whether the mark should be cleared and leaves that work to its caller.
 */
#include "raid/copy/qt/SynchronizeDialog.h"

#include "raid/copy/RebuildTexts.h"
#include "widgets/StyledLabel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kov {

using namespace sync_ctl;

SynchronizeDialog::SynchronizeDialog(const CopyDialogEnv& env, int arrayIndex,
                                     const SyncPairs& pairs)
    : CopyDialogView(env.inventory.services().messageBox, text::kSyncCaption, env.parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel(kTitle, "Raid Synchronizing", 13));
    auto* members = new QGroupBox(
        QStringLiteral("Non-Synchronized 'Mirror (RAID 1)'  / 'RAID 0+1' disk members"), this);
    auto* grid = new QGridLayout(members);
    grid->addWidget(label(0, "Source 1:"), 0, 0);
    grid->addWidget(readOnlyEdit(kSource1), 0, 1);
    grid->addWidget(label(0, "Target 1:"), 1, 0);
    grid->addWidget(readOnlyEdit(kTarget1), 1, 1);
    grid->addWidget(label(0, "Source 2:"), 2, 0);
    grid->addWidget(readOnlyEdit(kSource2), 2, 1);
    grid->addWidget(label(0, "Target 2:"), 3, 0);
    grid->addWidget(readOnlyEdit(kTarget2), 3, 1);
    layout->addWidget(members);
    auto* swaps = new QHBoxLayout;
    swaps->addWidget(label(0, "Exchange Source disk and Target disk : "));
    QPushButton* combination1 = button(kCombination1, "Combination 1");
    QPushButton* combination2 = button(kCombination2, "Combination 2");
    swaps->addWidget(combination1);
    swaps->addWidget(combination2);
    swaps->addStretch(1);
    layout->addLayout(swaps);
    addProgress(layout, kProgress, kProgressLabel, text::kSyncProgressLabel);
    QPushButton* start = addStartButton(layout, kStart);

    // Made after the controls, since the context hands this view to the engine. The handlers below
    // reach it through engine_, which stays valid until runDialog resets it.
    engine_ = std::make_unique<Synchronize>(env.context(*this), arrayIndex, pairs);
    connect(start, &QPushButton::clicked, this, [this] { engine_->start(); });
    // The engine counts combinations from zero, so the button labelled 1 passes 0 and the one
    // labelled 2 passes 1.
    connect(combination1, &QPushButton::clicked, this, [this] { engine_->combination(0); });
    connect(combination2, &QPushButton::clicked, this, [this] { engine_->combination(1); });
    setCloseHandler([this] { engine_->close(); });
    engine_->initialise();
}

SynchronizeDialog::~SynchronizeDialog() = default;

bool SynchronizeDialog::runDialog() {
    run();
    // The answer belongs to the engine, so it is copied out before the reset. It is the engine's
    // clear request, not a plain success flag as in the rebuild and split dialogs.
    const bool clear = engine_->clearRequested();
    engine_.reset();
    return clear;
}

} // namespace kov
