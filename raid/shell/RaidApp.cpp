#include "raid/shell/RaidApp.h"

#include "platform/qt/QtWindowTimers.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/copy/qt/QtCopyDialogLauncher.h"
#include "raid/copy/qt/ResumeCopyDialog.h"
#include "raid/pages/ControllerAccess.h"
#include "raid/pages/RefreshAfterChange.h"
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/DeleteRaid.h"
#include "raid/pages/qt/ViewInfo.h"
#include "raid/shell/ShellTexts.h"

#include <QApplication>

#include <algorithm>

namespace kov {

RaidApp::RaidApp(RaidPorts ports) : ports_(std::move(ports)) {
    qApp->installEventFilter(&keys_);
}

RaidApp::~RaidApp() {
    // The sheet goes first because its pages hold references to the launcher and the inventory.
    // The key filter is removed last, so Return and Escape stay swallowed while the windows are
    // torn down.
    sheet_.reset();
    launcher_.reset();
    nonSync_.reset();
    inventory_.reset();
    qApp->removeEventFilter(&keys_);
}

void RaidApp::message(const char* text) {
    // No owner window is given: both callers run before the sheet is built.
    ports_.services.messageBox.show(
        {text, kProgramCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
}

bool RaidApp::driverVersionRefused() {
    const RaidInventory& inv = *inventory_;
    const auto begin = inv.controllers.begin();
    const auto end = begin + inv.controllerCount;
    // Only a system whose controllers are all of the older generation is tested.
    if (!std::all_of(begin, end, [](const ControllerRecord& c) { return c.family == 2; }))
        return false;
    for (auto c = begin; c != end; ++c)
        if (c->controllerInfo[1] == 0) {
            message(kOldR2Driver);
            return true;
        }
    return false;
}

bool RaidApp::InitInstance() {
    QApplication::setOrganizationName(QString::fromLatin1(shell::kSettingsKey));

    if (ports_.titles.exists(shell::kSheetTitle)) {
        message(shell::kAlreadyOpen);
        return false;
    }
    inventory_ = std::make_unique<RaidInventory>(ports_.services);
    if (inventory_->controllerCount == 0)
        return false;
    if (driverVersionRefused())
        return false;

    window_ = std::make_unique<QtWindowThread>();
    RaidInventory& inventory = *inventory_;
    CopyDialogEnv env{inventory,
                      *window_,
                      makeQtWindowTimers,
                      [&inventory](int c) { return RefreshAfterChange(inventory, c); },
                      nullptr,
                      {},
                      ports_.journal};
    if (!ports_.nonSync) {
        nonSync_ = std::make_unique<QtNonSyncOptionPort>(env);
        ports_.nonSync = nonSync_.get();
    }
    sheet_ = std::make_unique<CHighColorPropertySheet>(
        QString::fromLatin1(shell::kSheetTitle), *inventory_,
        CHighColorPropertySheet::Ports{ports_.services.messageBox, ports_.titles, ports_.listener,
                                       ports_.nonSync, ports_.trayAvailable});
    env.parent = sheet_.get();
    if (nonSync_)
        nonSync_->setOwner(sheet_.get()); // the option dialog stays above the sheet
    launcher_ = std::make_unique<QtCopyDialogLauncher>(env);
    sheet_->AddPage(new ViewInfo(inventory, ports_.registry));
    sheet_->AddPage(new CCreateRaid(inventory, *launcher_));
    sheet_->AddPage(new DeleteRaid(inventory, *launcher_));
    // The controllers are open and the sheet not yet painted: a copy cut short is offered
    // before the first paint looks at the arrays.
    offerInterruptedCopies(env);
    return true;
}

void RaidApp::offerInterruptedCopies(const CopyDialogEnv& env) {
    if (!ports_.journal)
        return;
    // Changed on a copy, so the caller's environment keeps the sheet as its parent.
    CopyDialogEnv resumeEnv = env;
    resumeEnv.parent = nullptr; // the sheet is not on screen yet
    OfferInterruptedCopies(
        *inventory_, ports_.journal->store(), ports_.services.messageBox,
        [&resumeEnv](const InterruptedCopy& copy) { RunResumedCopy(resumeEnv, copy); });
}

void RaidApp::Run() {
    // After a refused start there may be no sheet, and Run then returns at once.
    if (sheet_)
        sheet_->DoModal();
}

} // namespace kov
