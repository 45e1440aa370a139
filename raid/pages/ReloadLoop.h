#pragma once
// The one-second reload timer that follows a configuration change: every tick reloads each
// controller that was changed (RefreshAfterChange by default) until its reload succeeds. A
// controller is reloaded whichever one the pages show meanwhile, and a change of a second
// controller joins the wait of the first. The owner is the timer target: it routes its
// ticks to onTimer(). Destroying the loop stops its timer.
#include "library/RaidInventory.h"
#include "platform/WindowPorts.h"
#include "raid/pages/RefreshAfterChange.h"

#include <chrono>
#include <functional>
#include <set>

namespace kov {

inline constexpr TimerId kRefreshTimerId = 1;
inline constexpr std::chrono::milliseconds kRefreshPeriod{1000};

class ReloadLoop {
public:
    // Reloads one controller; true when it could be reloaded.
    using Reload = std::function<bool(int controller)>;

    ReloadLoop(WindowTimers& timers, RaidInventory& inventory,
               ReloadScope scope = ReloadScope::Arrays, TimerId id = kRefreshTimerId);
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
    int ticks() const { return ticks_; } // ticks since the timer started

    // True when `id` is this loop's timer (the tick was handled).
    bool onTimer(TimerId id);

private:
    WindowTimers& timers_;
    Reload reload_;
    TimerId id_;
    std::set<int> waiting_;
    int ticks_ = 0;
    std::function<void(int)> onReloaded_;
};

} // namespace kov
