/*
 * Turns each disk-change notification into one run of waiting, refreshing and showing, paced by a
 * window timer instead of a blocking loop. notify() starts a run or counts it as pending,
 * onTimer() retries the controllers, and afterWaiting() reports the result. Each outcome ends in
 * finish(), which frees busy_ and starts the next pending run.
 */
#include "raid/shell/hotplug/HandleDiskEvent.h"

#include "raid/shell/hotplug/DiskEventTexts.h"

#include <chrono>

namespace kov {

DiskEventHandler::DiskEventHandler(RaidInventory& inventory, const DiskEventFields& fields,
                                   DiskEventWindow& window, const TimersFactory& timers)
    : inventory_(inventory), fields_(fields), window_(window), timers_(timers(*this)) {}

void DiskEventHandler::notify() {
    if (busy_) {
        ++pending_;
        return;
    }
    begin();
}

void DiskEventHandler::begin() {
    busy_ = true;
    // Read once per run, so the refresh order in afterWaiting() follows this value even if the
    // field changes during the wait.
    option_ = fields_.eventOption.load();
    if (option_ == kDiskEventUnreadable) {
        inventory_.services().messageBox.show(
            {text::kWmiDataError, kProgramCaption, MsgButtons::Ok, MsgIcon::None, window_.owner()});
        finish();
        return;
    }
    waits_ = 0;
    timers_->startTimer(kControllerWaitTimer, std::chrono::milliseconds(kControllerWaitPeriodMs));
}

void DiskEventHandler::onTimer(TimerId id) {
    if (id != kControllerWaitTimer || !busy_)
        return;
    ++waits_;
    // Each tick starts from closed handles, so an attempt judges all controllers afresh and leaks
    // none from the tick before.
    inventory_.closeAllHandles();
    bool allOpen = true;
    for (int i = 0; i < inventory_.controllerCount; ++i) {
        inventory_.openController(i);
        if (inventory_.controllers[static_cast<std::size_t>(i)].handle == kInvalidHandle)
            allOpen = false;
    }
    // With no controllers allOpen stays true and the first tick ends the wait. Otherwise the tenth
    // tick gives up, about ten seconds after begin(), and afterWaiting() checks the handles again
    // to tell the two cases apart.
    if (allOpen || waits_ >= kControllerWaitTries) {
        timers_->stopTimer(kControllerWaitTimer);
        afterWaiting();
    }
}

void DiskEventHandler::afterWaiting() {
    bool anyInvalid = false;
    for (int i = 0; i < inventory_.controllerCount; ++i)
        if (inventory_.controllers[static_cast<std::size_t>(i)].handle == kInvalidHandle)
            anyInvalid = true;
    if (anyInvalid) {
        inventory_.closeAllHandles();
        inventory_.services().messageBox.show(
            {text::kNoNewHandle, kProgramCaption, MsgButtons::Ok, MsgIcon::None, window_.owner()});
        finish();
        return;
    }
    // The handles of the last tick were only a probe; they are released before the refresh.
    inventory_.closeAllHandles();
    if (option_ == kDiskPlugIn)
        RefreshAllControllers(inventory_);
    window_.RestoreFromTray();
    window_.ShowDiskEventDialog();
    if (option_ == kDiskPlugOut)
        RefreshAllControllers(inventory_);
    refreshPages();
    finish();
}

void DiskEventHandler::refreshPages() {
    if (inventory_.createPageOpen != 0 && inventory_.createPage != nullptr)
        inventory_.createPage->ResetCreatePage();
    if (inventory_.deletePageOpen != 0 && inventory_.deletePage != nullptr)
        inventory_.deletePage->RefreshDeletePage();
    if (inventory_.infoPageOpen != 0 && inventory_.infoPage != nullptr) {
        inventory_.infoPage->EnableInfoViews();
        inventory_.infoPage->ShowPhysicalView();
    }
}

void DiskEventHandler::finish() {
    // Cleared only after the boxes and dialogs, so a notification delivered while one is open is
    // counted, not started inside the current run.
    busy_ = false;
    if (pending_ > 0) {
        --pending_;
        begin();
    }
}

} // namespace kov
