// How long each side of the request channel polls before it sleeps, learnt from its answers.
#include "emulator/PollBudget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;
using kov::emu::wire::PollBudget;

namespace {

struct History {
    const char* name;
    std::vector<std::pair<int, PollBudget::Duration>> answers; // (how many, each after)
    bool polls;
};

PollBudget after(const History& h) {
    PollBudget budget;
    for (const auto& [count, took] : h.answers)
        for (int i = 0; i < count; ++i)
            budget.record(took);
    return budget;
}

} // namespace

TEST(PollBudget, FollowsTheAnswersItGot) {
    const History cases[] = {
        {"a new connection polls", {}, true},
        {"quick answers", {{50, 10us}}, true},
        {"answers near the limit", {{50, 90us}}, true},
        {"slow answers: hardly any poll", {{50, 1ms}}, false},
        {"one pause among quick answers: still polls", {{50, 5us}, {1, 10s}}, true},
        {"a peer back at work after a long idle polls again", {{50, 10s}, {20, 5us}}, true},
        // Answers that come after a sleep still count: a peer that answers in 50 µs plus a
        // wake-up is worth polling for, and polling is how the answers get quicker again.
        {"answers slowed by the wake-ups", {{50, 60us}}, true},
    };
    for (const History& h : cases) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(after(h).budget(PollBudget::Clock::now()),
                  h.polls ? PollBudget::kPollMax : PollBudget::kPollMin);
    }
}

TEST(PollBudget, PollsOnlyWhileTheThreadHasTheProcessorItWants) {
    using Clock = PollBudget::Clock;
    using Times = PollBudget::ThreadTimes;
    constexpr PollBudget::Duration window = PollBudget::kLookEvery;
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* name;
        PollBudget::Duration ran;    // on a processor, in the window
        PollBudget::Duration waited; // in the run queue, in the window
        bool polls;                  // the rest of the window it slept or was blocked
    };
    const Case cases[] = {
        {"had the processor", window * 9 / 10, window / 20, true},
        {"waited for it six tenths of the window", window * 4 / 10, window * 6 / 10, false},
        {"slept most of the window", window / 10, {}, true},
        // A sleep on the socket whose answer is not in yet, or a journal's fsync: the thread's
        // own choice, not the machine's load.
        {"blocked half the window, ran the rest", window / 2, {}, true},
        {"blocked a little, waited most of the rest", window / 5, window * 6 / 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollBudget budget;
        budget.look(t0, Times{1s, 1s});
        budget.look(t0 + window, Times{1s + c.ran, 1s + c.waited});
        EXPECT_EQ(budget.budget(t0 + window) > PollBudget::kPollMin, c.polls);
        // Judged busy, it polls again once the first busy spell has passed.
        EXPECT_GT(budget.budget(t0 + window + PollBudget::kBusyMin), PollBudget::kPollMin);
    }
}

// Lasting load: each look that still finds too small a share doubles the spell without polls,
// up to kBusyMax; one look with the processor back ends the doubling.
TEST(PollBudget, BusySpellsGrowWhileTheMachineStaysBusy) {
    using Clock = PollBudget::Clock;
    using Duration = PollBudget::Duration;
    constexpr Duration window = PollBudget::kLookEvery;
    Clock::time_point now = Clock::now();
    PollBudget::ThreadTimes times{1s, 1s};
    PollBudget budget;
    budget.look(now, times);
    // Looks after a window in which the thread had `share` tenths of the processor and waited
    // for it the rest; returns how long it then polls only for kPollMin. Through that spell it
    // sleeps for every answer, so that the look at its end judges nothing.
    const auto spellAfterLook = [&](int share) {
        now += window;
        times.ran += window * share / 10;
        times.waited += window * (10 - share) / 10;
        budget.look(now, times);
        Duration spell{};
        while (budget.budget(now + spell) == PollBudget::kPollMin && spell <= 1s)
            spell += 100us;
        now += spell;
        budget.look(now, times);
        return spell;
    };
    EXPECT_EQ(spellAfterLook(3), PollBudget::kBusyMin);
    EXPECT_EQ(spellAfterLook(3), 2 * PollBudget::kBusyMin);
    EXPECT_EQ(spellAfterLook(3), 4 * PollBudget::kBusyMin);
    for (int i = 0; i < 6; ++i)
        EXPECT_LE(spellAfterLook(3), PollBudget::kBusyMax);
    EXPECT_EQ(spellAfterLook(3), PollBudget::kBusyMax);
    EXPECT_EQ(spellAfterLook(10), Duration{});
    EXPECT_EQ(spellAfterLook(3), PollBudget::kBusyMin);
}

TEST(PollBudget, ReadsTheThreadsTimesFromTheScheduler) {
    // Busy until the scheduler has counted a millisecond more, however loaded the machine.
    const PollBudget::ThreadTimes before = PollBudget::threadTimes();
    const auto until = PollBudget::Clock::now() + 10s;
    PollBudget::ThreadTimes after = before;
    while (after.ran - before.ran < 1ms && PollBudget::Clock::now() < until)
        after = PollBudget::threadTimes();
    EXPECT_GT(before.ran, PollBudget::Duration{});
    EXPECT_GE(after.ran - before.ran, 1ms);
    EXPECT_GE(after.waited, before.waited);
}

// The window thread and a copy's worker share one transport: processor times of two threads
// are no share of anything.
TEST(PollBudget, ALookFromAnotherThreadStartsANewCount) {
    using Clock = PollBudget::Clock;
    const Clock::time_point t0 = Clock::now();
    PollBudget budget;
    budget.look(t0, {10s, 1s}); // a worker that has run for long
    std::thread([&] { budget.look(t0 + PollBudget::kLookEvery, {1ms, 5s}); }).join();
    EXPECT_EQ(budget.budget(t0 + PollBudget::kLookEvery), PollBudget::kPollMax);
}
