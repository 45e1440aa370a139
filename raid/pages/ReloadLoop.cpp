#include "raid/pages/ReloadLoop.h"

namespace kov {

ReloadLoop::ReloadLoop(WindowTimers& timers, RaidInventory& inventory, ReloadScope scope,
                       TimerId id)
    : ReloadLoop(
          timers,
          [&inventory, scope](int controller) {
              return RefreshAfterChange(inventory, controller, scope);
          },
          id) {}

ReloadLoop::ReloadLoop(WindowTimers& timers, Reload reload, TimerId id)
    : timers_(timers), reload_(std::move(reload)), id_(id) {}

ReloadLoop::~ReloadLoop() {
    stop();
}

void ReloadLoop::start(int controller) {
    if (waiting_.empty()) {
        ticks_ = 0;
        timers_.startTimer(id_, kRefreshPeriod);
    }
    waiting_.insert(controller);
}

void ReloadLoop::stop() {
    if (waiting_.empty())
        return;
    waiting_.clear();
    timers_.stopTimer(id_);
}

bool ReloadLoop::onTimer(TimerId id) {
    if (id != id_)
        return false;
    if (waiting_.empty())
        return true;
    ++ticks_;
    // A copy: a reload redraws the pages, which may start another wait.
    const std::set<int> due = waiting_;
    for (int controller : due) {
        if (!reload_(controller))
            continue; // the next tick tries again
        waiting_.erase(controller);
        if (waiting_.empty())
            timers_.stopTimer(id_);
        if (onReloaded_)
            onReloaded_(controller);
    }
    return true;
}

} // namespace kov
