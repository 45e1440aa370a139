#pragma once
// A reload loop that is its own timer target, for owners without a window of their own (the
// command line, tests): its timers live on an EventLoop and stop when it is destroyed.
#include "raid/pages/EventLoop.h"
#include "raid/pages/ReloadLoop.h"

#include <memory>

namespace kov {

class ReloadTarget final : public TimerTarget {
public:
    ReloadTarget(EventLoop& loop, RaidInventory& inventory,
                 std::chrono::milliseconds bound = reloadBound())
        : timers_(loop.timersFor(*this)), reload_(*timers_, inventory, kRefreshTimerId, bound) {}
    ReloadTarget(EventLoop& loop, ReloadLoop::Reload reload)
        : timers_(loop.timersFor(*this)), reload_(*timers_, std::move(reload)) {}

    ReloadLoop& loop() { return reload_; }
    void onTimer(TimerId id) override { reload_.onTimer(id); }

private:
    std::unique_ptr<WindowTimers> timers_;
    ReloadLoop reload_;
};

} // namespace kov
