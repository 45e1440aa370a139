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
    if (now >= lookedAt_ + kLookEvery || std::this_thread::get_id() != lookedBy_)
        look(now, threadTime());
    const Duration spin = budget(now);
    if (pollFor(ready, spin))
        return true;
    missed(spin);
    return false;
}

PollBudget::Duration PollBudget::budget(Clock::time_point now) const {
    return now < busyUntil_ || average_ > kPollMax ? kPollMin : kPollMax;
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
    const std::thread::id self = std::this_thread::get_id();
    if (self == lookedBy_ && now < lookedAt_ + kLookEvery)
        return;
    const Duration wanted = (now - lookedAt_) - asleep_;
    // The first look of a thread only starts the count; one that mostly slept tells nothing
    // about the machine.
    if (self == lookedBy_ && lookedAt_ != Clock::time_point{} && now >= busyUntil_ &&
        wanted >= kLookEvery / 2) {
        if ((ran - ranAt_) * 10 < wanted * kShareTenths) {
            busyUntil_ = now + busyFor_;
            busyFor_ = std::min(2 * busyFor_, kBusyMax);
        } else {
            busyFor_ = kBusyMin;
        }
    }
    lookedBy_ = self;
    lookedAt_ = now;
    ranAt_ = ran;
    asleep_ = {};
}

} // namespace kov::emu::wire
