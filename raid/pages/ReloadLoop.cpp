/*
 * Repeats a reload callback on a timer until it returns true, then stops the timer and reports
 * once.
 */
#include "raid/pages/ReloadLoop.h"

#include "raid/pages/RefreshAfterChange.h"

namespace kov {

ReloadLoop::ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id)
    : ReloadLoop(
          timers, [&inventory] { return RefreshAfterChange(inventory); }, id) {}

ReloadLoop::ReloadLoop(WindowTimers& timers, Reload reload, TimerId id)
    : timers_(timers), reload_(std::move(reload)), id_(id) {}

ReloadLoop::~ReloadLoop() {
    stop();
}

void ReloadLoop::start() {
    ticks_ = 0;
    running_ = true;
    timers_.startTimer(id_, kRefreshPeriod);
}

void ReloadLoop::stop() {
    if (!running_)
        return;
    running_ = false;
    timers_.stopTimer(id_);
}

bool ReloadLoop::onTimer(TimerId id) {
    if (id != id_)
        return false;
    // A tick that was already queued when the timer stopped is swallowed, so it can't reload a
    // second time.
    if (!running_)
        return true;
    ++ticks_;
    if (!reload_())
        return true; // the next tick tries again
    // The loop stops before the callback runs, so a callback that calls start() keeps its new
    // timer.
    stop();
    if (onReloaded_)
        onReloaded_();
    return true;
}

} // namespace kov
