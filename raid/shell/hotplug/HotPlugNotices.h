#pragma once
// The main window's hot-plug notices over Qt: the event fields, the listener and its sink, the
// handler on the window thread and the one message dialog. The sheet owns one of these,
// starts it at its initialisation and stops it at "&Exit".
#include "platform/ManagementEvents.h"
#include "platform/qt/QtWindowThread.h"
#include "raid/shell/hotplug/DiskEventListener.h"
#include "raid/shell/hotplug/HandleDiskEvent.h"

#include <functional>
#include <memory>

namespace kov {

class MSGDlg;

class HotPlugNotices final : public DiskEventWindow {
public:
    struct Ports {
        // Brings the sheet out of the tray ("&SATA Info").
        std::function<void()> restoreFromTray;
        // CheckNonSync of the main window (NonSyncCheck::Check).
        std::function<bool(int controller)> checkNonSync;
        // The sheet's window, owner of the handler's boxes; may be null.
        MsgOwner owner = nullptr;
    };

    // Construct on the window thread.
    HotPlugNotices(RaidInventory& inventory, ManagementEvents& events, Ports ports,
                   const DiskEventHandler::TimersFactory& timers);
    ~HotPlugNotices() override;

    bool StartDiskEventListener() { return listener_.StartDiskEventListener(); }
    void StopDiskEventListener() { listener_.StopDiskEventListener(); }

    void RestoreFromTray() override;
    void ShowDiskEventDialog() override;
    MsgOwner owner() const override { return ports_.owner; }

    // The message dialog, or nullptr before the first event ("&Exit" destroys it too).
    MSGDlg* messageDialog() const { return messageDialog_.get(); }
    void destroyMessageDialog();
    const DiskEventFields& fields() const { return fields_; }
    DiskEventHandler& handler() { return handler_; }

private:
    RaidInventory& inventory_;
    Ports ports_;
    DiskEventFields fields_;
    QtWindowThread window_;
    DiskEventHandler handler_;
    DiskEventListener listener_;
    std::unique_ptr<MSGDlg> messageDialog_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kov
