#include "emulator/PollBudget.h"

#include "emulator/Protocol.h"

#include <algorithm>
#include <ctime>

namespace kov::emu::wire {

namespace {

PollBudget::Duration threadTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace

bool PollBudget::poll(const std::function<bool()>& ready) {
    const Clock::time_point now = Clock::now();
    if (now >= lookedAt_ + kLookEvery)
        look(now, threadTime());
    const Duration spin = budget(now);
    if (pollFor(ready, spin))
        return true;
    missed(spin);
    return false;
}

PollBudget::Duration PollBudget::budget(Clock::time_point now) const {
    if (now < busyUntil_ || average_ > kPollMax)
        return kPollMin;
    return std::min(2 * average_ + std::chrono::microseconds(2), kPollMax);
}

void PollBudget::missed(Duration spin) {
    missedFor_ += spin;
}

void PollBudget::record(Duration answeredAfter) {
    // What a missed poll waited beyond itself, it waited asleep.
    if (missedFor_ > Duration{}) {
        asleep_ += std::max(answeredAfter - missedFor_, Duration{});
        missedFor_ = {};
    }
    // Capped, so that one long pause (an idle user) is forgotten after a few quick answers.
    const Duration sample = std::min(answeredAfter, 4 * kPollMax);
    average_ += (sample - average_) / 8;
}

void PollBudget::look(Clock::time_point now, Duration ran) {
    if (now < lookedAt_ + kLookEvery)
        return;
    const Duration wanted = (now - lookedAt_) - asleep_;
    // The first look only starts the count; a thread that mostly slept tells nothing about
    // the machine.
    if (lookedAt_ != Clock::time_point{} && now >= busyUntil_ && wanted >= kLookEvery / 2 &&
        (ran - ranAt_) * 10 < wanted * kShareTenths)
        busyUntil_ = now + kBusyFor;
    lookedAt_ = now;
    ranAt_ = ran;
    asleep_ = {};
}

} // namespace kov::emu::wire
