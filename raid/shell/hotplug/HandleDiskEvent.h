#pragma once
// HandleDiskEvent as a state machine on the window thread: the sink's notification starts it;
// ten one-second window timers wait for the controllers to open again, so the window stays
// responsive meanwhile; then the inventory is refreshed, the window leaves the tray and the
// message dialog describes the event (a plug-in from the refreshed inventory, a plug-out
// from the inventory as it was before the disk left), and the open pages are redrawn.
// Notifications that arrive while one is being handled are handled afterwards, one by one.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "platform/WindowPorts.h"
#include "raid/shell/hotplug/DiskEvent.h"

#include <functional>
#include <memory>

namespace kov {

// What the handler asks of the main window.
class DiskEventWindow {
public:
    virtual ~DiskEventWindow() = default;
    // Out of the tray, as the "&SATA Info" command does.
    virtual void RestoreFromTray() = 0;
    // Replaces the message dialog by a new one filled from the event fields.
    virtual void ShowDiskEventDialog() = 0;
    // The owner of the handler's boxes (the main window).
    virtual MsgOwner owner() const { return nullptr; }
};

inline constexpr TimerId kControllerWaitTimer = 1;
inline constexpr int kControllerWaitPeriodMs = 1000;
inline constexpr int kControllerWaitTries = 10;

class DiskEventHandler final : public TimerTarget {
public:
    using TimersFactory = std::function<std::unique_ptr<WindowTimers>(TimerTarget&)>;

    DiskEventHandler(RaidInventory& inventory, const DiskEventFields& fields,
                     DiskEventWindow& window, const TimersFactory& timers);

    // The sink's notification, on the window thread.
    void notify();
    void onTimer(TimerId id) override;

    bool busy() const { return busy_; }
    int waits() const { return waits_; }

private:
    void begin();
    void afterWaiting();
    void finish();
    void refreshPages();

    RaidInventory& inventory_;
    const DiskEventFields& fields_;
    DiskEventWindow& window_;
    std::unique_ptr<WindowTimers> timers_;
    bool busy_ = false;
    int pending_ = 0;
    int waits_ = 0;
    std::int32_t option_ = 0;
};

} // namespace kov
