#pragma once
// The one-second reload timer that follows a configuration change: every tick reloads each
// controller that was changed (RefreshAfterChange by default) until its reload succeeds. A
// controller is reloaded whichever one the pages show meanwhile, and a change of a second
// controller joins the wait of the first. The owner is the timer target: it routes its
// ticks to onTimer(). Destroying the loop stops its timer.
//
// The reload of an inventory does not wait for ever: when the machine is lost, or the driver
// has not re-read a controller's disks within the bound, the loop gives up and says so in a
// box.
#include "library/RaidInventory.h"
#include "platform/MachineWaits.h"
#include "platform/WindowPorts.h"
#include "raid/pages/RefreshAfterChange.h"

#include <chrono>
#include <functional>
#include <map>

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
    // Reloads one controller; true when it could be reloaded.
    using Reload = std::function<bool(int controller)>;

    // Gives up a controller after `bound` (and every one at once when the machine is lost).
    ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id = kRefreshTimerId,
               std::chrono::milliseconds bound = reloadBound(),
               ReloadScope scope = ReloadScope::Arrays);
    ReloadLoop(WindowTimers& timers, Reload reload, TimerId id = kRefreshTimerId);
    ~ReloadLoop();
    ReloadLoop(const ReloadLoop&) = delete;
    ReloadLoop& operator=(const ReloadLoop&) = delete;

    // Called for each controller once its reload succeeded.
    void setOnReloaded(std::function<void(int controller)> onReloaded) {
        onReloaded_ = std::move(onReloaded);
    }

    // `controller` waits for its reload; the 1000 ms timer starts unless it runs already.
    void start(int controller);
    void stop(); // no controller waits any more
    bool running() const { return !waiting_.empty(); }
    bool waiting(int controller) const { return waiting_.count(controller) != 0; }
    int ticks() const { return ticks_; }    // ticks since the timer started
    bool gaveUp() const { return gaveUp_; } // a wait since the timer started ended unreloaded

    // True when `id` is this loop's timer (the tick was handled).
    bool onTimer(TimerId id);

private:
    enum class Verdict { Wait, GiveUp, GiveUpAll };
    // Whether a wait of `ticks` must end without a reload; says why when it must.
    Verdict giveUp(int ticks);
    void finish(int controller);

    WindowTimers& timers_;
    Reload reload_;
    TimerId id_;
    RaidInventory* inventory_ = nullptr; // the machine to watch, when the reload is its own
    std::chrono::milliseconds bound_{0};
    std::map<int, int> waiting_; // controller -> ticks it has waited
    bool gaveUp_ = false;
    int ticks_ = 0;
    std::function<void(int)> onReloaded_;
};

} // namespace kov
