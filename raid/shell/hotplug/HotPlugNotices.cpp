#include "raid/shell/hotplug/HotPlugNotices.h"

#include "platform/qt/QtWindowFrame.h"
#include "raid/shell/hotplug/MSGDlg.h"

namespace kov {

HotPlugNotices::HotPlugNotices(RaidInventory& inventory, ManagementEvents& events, Ports ports,
                               const DiskEventHandler::TimersFactory& timers)
    : inventory_(inventory), ports_(std::move(ports)), handler_(inventory, fields_, *this, timers),
      listener_(events, inventory.services().messageBox, ports_.owner, fields_,
                // On the service's thread: only a queued call to the window thread.
                [this] {
                    window_.post([this, alive = std::weak_ptr<bool>(alive_)] {
                        if (alive.lock())
                            handler_.notify();
                    });
                }) {}

HotPlugNotices::~HotPlugNotices() {
    listener_.StopDiskEventListener();
    *alive_ = false;
    alive_.reset();
}

void HotPlugNotices::RestoreFromTray() {
    if (ports_.restoreFromTray)
        ports_.restoreFromTray();
}

void HotPlugNotices::ShowDiskEventDialog() {
    messageDialog_.reset();
    messageDialog_ = std::make_unique<MSGDlg>();
    // The dialog's initialisation: filled from the event fields as they are now.
    messageDialog_->fill(
        FillDiskEventDialog(inventory_, ReadDiskEvent(fields_), ports_.checkNonSync));
    settleDialog(*messageDialog_);
    messageDialog_->show();
    // The sheet has just come out of the tray and asked to be active: the message goes above
    // it and takes the focus (the window system grants the requests in the order they came).
    messageDialog_->raise();
    messageDialog_->activateWindow();
}

void HotPlugNotices::destroyMessageDialog() {
    messageDialog_.reset();
}

} // namespace kov
