// The shared pieces of the copy engines that have rules of their own.
#include "raid/copy/CopyProgress.h"
#include "raid/copy/WorkerLink.h"
#include "raid/pages/EventLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace kov {
namespace {

// The position is done * 1000 / total, and the cap is applied afterwards: 1 of 3 gives 333 even
// with a cap of 980. A total of zero gives 0.
TEST(ProgressPosition, TruncatesCapsAndTakesUnsignedValues) {
    struct Case {
        std::uint32_t done, total;
        int cap, expected;
    };
    const Case cases[] = {
        {0, 1000, 980, 0},
        {999, 1000, 980, 980},                // capped
        {1, 3, 980, 333},                     // truncated
        {0xFFFFFFF0u, 0xFFFFFFFFu, 950, 950}, // no signed overflow
        {0x80000000u, 0xFFFFFFFFu, 1000, 500},
        {5, 0, 980, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPosition(c.done, c.total, c.cap), c.expected) << c.done << "/" << c.total;
}

// 0x80000000 is 2^31, so dividing by 2^21 gives 1024; read as a signed value it would come out
// negative. The width of 6 pads 1.00 but does not cut 1024.00.
TEST(FormatGigabytes, SectorsOverTwoToTheTwentyOne) {
    EXPECT_EQ(FormatGigabytes("x = %6.2f GB", 2097152), "x =   1.00 GB");
    EXPECT_EQ(FormatGigabytes("x = %6.2f GB", 0x80000000u), "x = 1024.00 GB");
}

TEST(TextThrottle, FirstTextAfterNAttempts) {
    TextThrottle throttle(3);
    std::vector<int> due;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Asked before the attempt is counted, so attempts 0 to 2 must be counted before 3 is due;
        // the next after 6 would be 9, past the loop.
        if (throttle.due())
            due.push_back(attempt);
        throttle.attempted();
    }
    EXPECT_EQ(due, (std::vector<int>{3, 6}));
}

TEST(WorkerLink, CallRunsOnTheWindowThreadAndClosingReleasesTheWorker) {
    EventLoop loop(EventLoop::Time::Virtual);
    WorkerLink link(loop);
    link.workerStarting();
    int answer = 0;
    std::thread worker([&] {
        answer = link.call<int>([] { return 7; }, -1);
        link.workerLeft();
    });
    link.waitUntilQuiet();
    // The call runs on this thread, so the exit is polled with a zero wait; blocking here would
    // keep the worker waiting for its answer.
    loop.runUntil([&] { return link.waitForExit(std::chrono::milliseconds(0)); },
                  std::chrono::seconds(10), std::chrono::seconds(5));
    worker.join();
    EXPECT_EQ(answer, 7);

    // Closed while the worker waits: it gets the fallback and the queued work is dropped.
    link.workerStarting();
    bool ran = false;
    std::thread second([&] {
        answer = link.call<int>(
            [&] {
                ran = true;
                return 7;
            },
            -1);
        link.workerLeft();
    });
    link.waitUntilQuiet();
    link.close();
    second.join();
    // The condition never holds, so the loop runs to its time limit, giving any work still queued
    // the chance to set ran.
    loop.runUntil([] { return false; }, std::chrono::seconds(1), std::chrono::milliseconds(10));
    EXPECT_EQ(answer, -1);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace kov
