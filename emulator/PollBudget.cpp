#include "emulator/PollBudget.h"

#include "emulator/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace kov::emu::wire {

PollBudget::ThreadTimes PollBudget::threadTimes() {
    ThreadTimes t;
    // The scheduler's statistics: nanoseconds on a processor (brought up to date only at its
    // ticks, so taken from the exact clock instead), then waiting in a run queue.
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return t;
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return t;
    text[n] = '\0';
    unsigned long long waited = 0;
    timespec clock{};
    if (std::sscanf(text, "%*u %llu", &waited) != 1 ||
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &clock) != 0)
        return t;
    t.ran = std::chrono::seconds(clock.tv_sec) + Duration(clock.tv_nsec);
    t.waited = Duration(waited);
    return t;
}

bool PollBudget::poll(const std::function<bool()>& ready) {
    const Clock::time_point now = Clock::now();
    if (now >= lookedAt_ + kLookEvery || std::this_thread::get_id() != lookedBy_)
        look(now, threadTimes());
    return pollFor(ready, budget(now));
}

PollBudget::Duration PollBudget::budget(Clock::time_point now) const {
    return now < busyUntil_ || average_ > kPollMax ? kPollMin : kPollMax;
}

void PollBudget::record(Duration answeredAfter) {
    // Capped, so that one long pause (an idle user) is forgotten after a few quick answers.
    const Duration sample = std::min(answeredAfter, 4 * kPollMax);
    average_ += (sample - average_) / 8;
}

void PollBudget::look(Clock::time_point now, ThreadTimes times) {
    const std::thread::id self = std::this_thread::get_id();
    if (self == lookedBy_ && now < lookedAt_ + kLookEvery)
        return;
    const Duration ran = times.ran - timesAt_.ran;
    const Duration wanted = ran + (times.waited - timesAt_.waited);
    // The first look of a thread only starts the count; one that mostly slept tells nothing
    // about the machine.
    if (self == lookedBy_ && lookedAt_ != Clock::time_point{} && now >= busyUntil_ &&
        wanted >= kLookEvery / 2) {
        if (ran * 10 < wanted * kShareTenths) {
            busyUntil_ = now + busyFor_;
            busyFor_ = std::min(2 * busyFor_, kBusyMax);
        } else {
            busyFor_ = kBusyMin;
        }
    }
    lookedBy_ = self;
    lookedAt_ = now;
    timesAt_ = times;
}

} // namespace kov::emu::wire
