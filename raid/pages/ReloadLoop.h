#pragma once
// The one-second reload timer that follows a configuration change: every tick runs the reload
// (RefreshAfterChange by default) until one succeeds. The owner is the timer target: it routes
// its ticks to onTimer(). Destroying the loop stops its timer.
//
// The reload of an inventory does not wait for ever: when the machine is lost, or the driver
// has not re-read the disks within the bound, the loop gives up and says so in a box.
#include "library/RaidInventory.h"
#include "platform/MachineWaits.h"
#include "platform/WindowPorts.h"

#include <chrono>
#include <functional>

namespace kov {

inline constexpr TimerId kRefreshTimerId = 1;
inline constexpr std::chrono::milliseconds kRefreshPeriod{1000};

namespace reload_text {
// %s the reason the system gave.
inline constexpr const char* kMachineLost =
    "The connection to the machine is lost: %s.\nThe configuration sectors were written as far "
    "as they could be; the driver takes them up when the machine runs again.";
// %s the bound.
inline constexpr const char* kTimedOut =
    "The driver did not re-read the configuration within %s.\nThe configuration sectors are "
    "written; the driver takes them up at its next refresh.";
} // namespace reload_text

class ReloadLoop {
public:
    using Reload = std::function<bool()>;

    // Gives up after `bound` (and at once when the machine is lost).
    ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id = kRefreshTimerId,
               std::chrono::milliseconds bound = reloadBound());
    ReloadLoop(WindowTimers& timers, Reload reload, TimerId id = kRefreshTimerId);
    ~ReloadLoop();
    ReloadLoop(const ReloadLoop&) = delete;
    ReloadLoop& operator=(const ReloadLoop&) = delete;

    // Called once the reload succeeded (after the timer stopped).
    void setOnReloaded(std::function<void()> onReloaded) { onReloaded_ = std::move(onReloaded); }

    void start(); // (re)starts the 1000 ms timer
    void stop();
    bool running() const { return running_; }
    int ticks() const { return ticks_; }    // ticks since the last start
    bool gaveUp() const { return gaveUp_; } // the last run ended without a reload

    // True when `id` is this loop's timer (the tick was handled).
    bool onTimer(TimerId id);

private:
    // Whether the run must end without a reload; says why when it must.
    bool giveUp();

    WindowTimers& timers_;
    Reload reload_;
    TimerId id_;
    RaidInventory* inventory_ = nullptr; // the machine to watch, when the reload is its own
    std::chrono::milliseconds bound_{0};
    bool running_ = false;
    bool gaveUp_ = false;
    int ticks_ = 0;
    std::function<void()> onReloaded_;
};

} // namespace kov
