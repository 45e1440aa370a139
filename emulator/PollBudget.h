#pragma once
// How long one side of the request channel polls for its peer before it sleeps on the socket.
//
// A peer at work on another processor answers a 64 KiB transfer in some 10–20 µs, while a
// sleep and the doorbell that ends it cost 20–40 µs per wake-up on these machines: a copy whose
// sides sleep for every answer runs at a fifth of the disks' speed, and every answer missed
// costs a wake-up. But a poll only pays while both sides have a processor: on a busy machine
// the poller takes the processor its peer waits for, and the scheduler, which favours threads
// that sleep, soon runs both less than the machine's other work (measured: a third of the speed
// of sleeping at once). So each side learns
// - from its answers: while they come within kPollMax on average, it polls for kPollMax (a
//   quick peer's occasional slow answer, a page the kernel had to find, is still caught);
//   when they come later — a peer that is idle, or one the machine's other work keeps off the
//   processor — it polls only for kPollMin;
// - from its own share of the processor: every kLookEvery it compares the time its thread ran
//   with the time it was ready to run (ran, or waited for a processor in the run queue). Time
//   asleep or blocked — on the socket, on a file, on a lock — is the thread's own doing and
//   says nothing of the machine. Below kShareTenths tenths, others want the processor too, and
//   it polls only for kPollMin for a while: kBusyMin at first, twice as long each time the
//   next look finds the machine still busy, up to kBusyMax, so that a moment's work of the
//   kernel costs little and lasting load leaves it polling seldom.
#include <chrono>
#include <functional>
#include <thread>

namespace kov::emu::wire {

class PollBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;
    static constexpr Duration kPollMin = std::chrono::microseconds(1);
    static constexpr Duration kPollMax = std::chrono::microseconds(100);
    static constexpr Duration kLookEvery = std::chrono::milliseconds(2);
    static constexpr int kShareTenths = 6;
    static constexpr Duration kBusyMin = kLookEvery;
    static constexpr Duration kBusyMax = std::chrono::milliseconds(32);

    // The calling thread's time on a processor and in the run queue so far.
    struct ThreadTimes {
        Duration ran{};
        Duration waited{};
    };

    // From the scheduler's statistics; zeros where the kernel keeps none (no judgement then).
    static ThreadTimes threadTimes();

    // Polls `ready` for the budget; true as soon as it holds.
    bool poll(const std::function<bool()>& ready);
    // How long to poll at `now`.
    Duration budget(Clock::time_point now) const;
    // How long the last answer took from the request (or reply) to its arrival, whether it was
    // caught by polling or came after a sleep.
    void record(Duration answeredAfter);
    // At `now`, with the calling thread's `times`: when kLookEvery has passed since the last
    // look, judges the share the thread had. A look from another thread than the last one (a
    // transport several threads share) only starts a new count.
    void look(Clock::time_point now, ThreadTimes times);

private:
    // Recent answer time, an average that weighs the newest answer by 1/8; it starts at a
    // moment's answer, so a new connection polls.
    Duration average_ = std::chrono::microseconds(10);
    Clock::time_point busyUntil_{};
    Duration busyFor_ = kBusyMin; // of the next busy spell
    Clock::time_point lookedAt_{};
    std::thread::id lookedBy_{};
    ThreadTimes timesAt_{}; // at lookedAt_
};

} // namespace kov::emu::wire
