/*
 * Retries the reload of changed controllers on a shared timer until they succeed or are given up.
 * The map waiting_ drives it: the timer is started when the first controller enters and stopped
 * when the last one leaves. Each controller counts its own ticks, so one that joins late still
 * gets its full bound.
 */
#include "raid/pages/ReloadLoop.h"

#include <cstdio>

namespace kov {

// The callback and inventory_ refer to the caller's inventory, which must outlive the loop. The
// other constructor leaves inventory_ null, and giveUp then never ends a wait.
ReloadLoop::ReloadLoop(WindowTimers& timers, RaidInventory& inventory, TimerId id,
                       std::chrono::milliseconds bound, ReloadScope scope)
    : ReloadLoop(
          timers,
          [&inventory, scope](int controller) {
              return RefreshAfterChange(inventory, controller, scope);
          },
          id) {
    inventory_ = &inventory;
    bound_ = bound;
}

ReloadLoop::ReloadLoop(WindowTimers& timers, Reload reload, TimerId id)
    : timers_(timers), reload_(std::move(reload)), id_(id) {}

ReloadLoop::~ReloadLoop() {
    stop();
}

void ReloadLoop::start(int controller) {
    if (waiting_.empty()) {
        ticks_ = 0;
        gaveUp_ = false;
        timers_.startTimer(id_, kRefreshPeriod);
    }
    // Starting a controller that already waits sets its count back to 0, giving it the full bound
    // again.
    waiting_[controller] = 0;
}

void ReloadLoop::stop() {
    if (waiting_.empty())
        return;
    waiting_.clear();
    timers_.stopTimer(id_);
}

void ReloadLoop::finish(int controller) {
    waiting_.erase(controller);
    if (waiting_.empty())
        timers_.stopTimer(id_);
}

bool ReloadLoop::onTimer(TimerId id) {
    if (id != id_)
        return false;
    // A tick that arrives after the last wait ended is still claimed as this loop's own.
    if (waiting_.empty())
        return true;
    ++ticks_;
    // A copy: a reload redraws the pages, which may start another wait.
    const std::map<int, int> due = waiting_;
    for (const auto& [controller, waited] : due) {
        // An earlier reload or callback in this pass may have ended this wait, though the copy
        // still lists it.
        if (!waiting_.count(controller))
            continue;
        if (reload_(controller)) {
            // The wait ends before the callback runs, so the callback may start the same
            // controller again without losing the new wait.
            finish(controller);
            if (onReloaded_)
                onReloaded_(controller);
            continue;
        }
        waiting_[controller] = waited + 1; // the next tick tries again, unless:
        switch (giveUp(waited + 1)) {
        case Verdict::Wait:
            break;
        case Verdict::GiveUp:
            gaveUp_ = true;
            finish(controller);
            break;
        case Verdict::GiveUpAll:
            gaveUp_ = true;
            stop();
            return true;
        }
    }
    return true;
}

ReloadLoop::Verdict ReloadLoop::giveUp(int ticks) {
    if (!inventory_)
        return Verdict::Wait;
    const PlatformServices& services = inventory_->services();
    char text[512];
    Verdict verdict = Verdict::GiveUp;
    // A lost machine is checked before the bound, because it ends all waits at once. Otherwise
    // ticks are turned into time: with a bound of 30 s, the 30th failed tick gives up.
    if (const std::string lost = services.io.lostReason(); !lost.empty()) {
        std::snprintf(text, sizeof text, reload_text::kMachineLost, lost.c_str());
        verdict = Verdict::GiveUpAll;
    } else if (kRefreshPeriod * ticks >= bound_) {
        std::snprintf(text, sizeof text, reload_text::kTimedOut, describeBound(bound_).c_str());
    } else {
        return Verdict::Wait;
    }
    services.messageBox.show(
        {text, kProgramCaption, MsgButtons::Ok, MsgIcon::Exclamation, nullptr});
    return verdict;
}

} // namespace kov
