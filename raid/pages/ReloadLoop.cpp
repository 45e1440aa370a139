#include "raid/pages/ReloadLoop.h"

#include "raid/pages/RefreshAfterChange.h"

#include <cstdio>

namespace kov {

ReloadLoop::ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id,
                       std::chrono::milliseconds bound)
    : ReloadLoop(
          timers, [&inventory] { return RefreshAfterChange(inventory); }, id) {
    inventory_ = &inventory;
    bound_ = bound;
}

ReloadLoop::ReloadLoop(WindowTimers& timers, Reload reload, TimerId id)
    : timers_(timers), reload_(std::move(reload)), id_(id) {}

ReloadLoop::~ReloadLoop() {
    stop();
}

void ReloadLoop::start() {
    ticks_ = 0;
    running_ = true;
    gaveUp_ = false;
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
    if (!running_)
        return true;
    ++ticks_;
    if (!reload_()) {
        if (giveUp()) {
            stop();
            gaveUp_ = true;
        }
        return true; // else the next tick tries again
    }
    stop();
    if (onReloaded_)
        onReloaded_();
    return true;
}

bool ReloadLoop::giveUp() {
    if (!inventory_)
        return false;
    const PlatformServices& services = inventory_->services();
    char text[512];
    if (const std::string lost = services.io.lostReason(); !lost.empty())
        std::snprintf(text, sizeof text, reload_text::kMachineLost, lost.c_str());
    else if (kRefreshPeriod * ticks_ >= bound_)
        std::snprintf(text, sizeof text, reload_text::kTimedOut, describeBound(bound_).c_str());
    else
        return false;
    services.messageBox.show(
        {text, kProgramCaption, MsgButtons::Ok, MsgIcon::Exclamation, nullptr});
    return true;
}

} // namespace kov
