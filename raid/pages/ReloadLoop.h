#pragma once
// The one-second reload timer that follows a configuration change: every tick runs the reload
// (RefreshAfterChange by default) until one succeeds. The owner is the timer target: it routes
// its ticks to onTimer(). Destroying the loop stops its timer.
#include "library/RaidInventory.h"
#include "platform/WindowPorts.h"

#include <chrono>
#include <functional>

namespace kov {

inline constexpr TimerId kRefreshTimerId = 1;
inline constexpr std::chrono::milliseconds kRefreshPeriod{1000};

class ReloadLoop {
public:
    using Reload = std::function<bool()>;

    ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id = kRefreshTimerId);
    ReloadLoop(WindowTimers& timers, Reload reload, TimerId id = kRefreshTimerId);
    ~ReloadLoop();
    ReloadLoop(const ReloadLoop&) = delete;
    ReloadLoop& operator=(const ReloadLoop&) = delete;

    // Called once the reload succeeded (after the timer stopped).
    void setOnReloaded(std::function<void()> onReloaded) { onReloaded_ = std::move(onReloaded); }

    void start(); // (re)starts the 1000 ms timer
    void stop();
    bool running() const { return running_; }
    int ticks() const { return ticks_; } // ticks since the last start

    // True when `id` is this loop's timer (the tick was handled).
    bool onTimer(TimerId id);

private:
    WindowTimers& timers_;
    Reload reload_;
    TimerId id_;
    bool running_ = false;
    int ticks_ = 0;
    std::function<void()> onReloaded_;
};

} // namespace kov
