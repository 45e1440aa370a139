/*
 * Shows the source and target members of a stripe split and drives a StripeSplit engine owned by
 * the dialog. The constructor lays out the controls, makes the engine, connects the start button
 * and close handler, and only then lets the engine initialise the view. runDialog ends by
 * destroying the engine, so a dialog runs once.
 */
#include "raid/copy/qt/StripeSplitDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kov {

using namespace split;

StripeSplitDialog::StripeSplitDialog(const CopyDialogEnv& env, const CreateRequest& request,
                                     CreatePageHooks* createPage)
    : CopyDialogView(env.inventory.services().messageBox, kCaption, env.parent) {
    auto* layout = new QVBoxLayout(this);
    auto* members = new QGroupBox(QStringLiteral("Splitting Disk Members"), this);
    auto* grid = new QGridLayout(members);
    grid->addWidget(label(0, "Source :"), 0, 0);
    grid->addWidget(readOnlyEdit(kSourceEdit), 0, 1);
    grid->addWidget(label(0, "Target :"), 1, 0, Qt::AlignTop);
    grid->addWidget(readOnlyMultiLine(kTargetEdit), 1, 1);
    layout->addWidget(members);
    addProgress(layout, kProgressBar, kProgressLabel, "< Disk Copy Remaining Sector>");
    QPushButton* start = addStartButton(layout, kStartButton);

    // The create page's hooks travel in the context here, next to the view, and the request is
    // handed over separately.
    engine_ = std::make_unique<StripeSplit>(env.context(*this, createPage), request);
    connect(start, &QPushButton::clicked, this, [this] { engine_->start(); });
    setCloseHandler([this] { engine_->close(); });
    engine_->initDialog();
}

StripeSplitDialog::~StripeSplitDialog() = default;

bool StripeSplitDialog::runDialog() {
    run();
    // Read now, because the next line destroys the engine that holds the result.
    const bool ok = engine_->succeeded();
    engine_.reset(); // stops the move at the next block boundary and waits for it
    return ok;
}

} // namespace kov
