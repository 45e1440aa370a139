// How long each side of the request channel polls before it sleeps, learnt from its answers.
#include "emulator/PollBudget.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using kov::emu::wire::PollBudget;

namespace {

struct History {
    const char* name;
    std::vector<std::pair<int, PollBudget::Duration>> answers; // (how many, each after)
    PollBudget::Duration atLeast;
    PollBudget::Duration atMost;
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
        {"a new connection polls", {}, 10us, PollBudget::kPollMax},
        {"quick answers: about twice their time", {{50, 10us}}, 20us, 25us},
        {"answers near the limit: the limit",
         {{50, 90us}},
         PollBudget::kPollMax,
         PollBudget::kPollMax},
        {"slow answers: hardly any poll", {{50, 1ms}}, PollBudget::kPollMin, PollBudget::kPollMin},
        {"one pause among quick answers: still polls",
         {{50, 5us}, {1, 10s}},
         20us,
         PollBudget::kPollMax},
        {"a peer back at work after a long idle polls again",
         {{50, 10s}, {20, 5us}},
         10us,
         PollBudget::kPollMax},
        // Answers that come after a sleep still count: a peer that answers in 50 µs plus a
        // wake-up is worth polling for, and polling is how the answers get quicker again.
        {"answers slowed by the wake-ups", {{50, 60us}}, 100us, PollBudget::kPollMax},
    };
    for (const History& h : cases) {
        SCOPED_TRACE(h.name);
        const PollBudget::Duration budget = after(h).budget(PollBudget::Clock::now());
        EXPECT_GE(budget, h.atLeast);
        EXPECT_LE(budget, h.atMost);
    }
}

TEST(PollBudget, PollsOnlyWhileTheThreadHasTheProcessorItWants) {
    using Clock = PollBudget::Clock;
    constexpr PollBudget::Duration window = PollBudget::kLookEvery;
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* name;
        PollBudget::Duration ran;    // processor time in the window
        PollBudget::Duration asleep; // of the window, asleep on the socket after a missed poll
        bool polls;
    };
    const Case cases[] = {
        {"had the processor", window * 9 / 10, {}, true},
        {"had four tenths of it", window * 4 / 10, {}, false},
        {"slept most of the window", window / 10, window * 8 / 10, true},
        {"slept a little, ran little of the rest", window / 10, window / 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollBudget budget;
        budget.look(t0, 1s);
        if (c.asleep > PollBudget::Duration{}) {
            const PollBudget::Duration spin = budget.budget(t0);
            budget.missed(spin); // then the sleep
            budget.record(spin + c.asleep);
        }
        budget.look(t0 + window, 1s + c.ran);
        EXPECT_EQ(budget.budget(t0 + window) > PollBudget::kPollMin, c.polls);
        // Judged busy, it polls again once kBusyFor has passed.
        EXPECT_GT(budget.budget(t0 + window + PollBudget::kBusyFor), PollBudget::kPollMin);
    }
}
