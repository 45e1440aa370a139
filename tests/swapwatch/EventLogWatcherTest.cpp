// The event-log watcher on a fake System log, delivering to a virtual-time window thread: what
// it reads, what it hands over, how far it steps back, and how it stops.
#include "swapwatch/EventLogWatcher.h"
#include "platform/ScriptedMessageBox.h"
#include "raid/pages/EventLoop.h"
#include "swapwatch/WindowWatcherPort.h"
#include "tests/swapwatch/FakeEventLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace kov::test {
namespace {

using namespace swapwatch;
using Records = std::vector<std::vector<std::uint8_t>>;

// The test's own thread plays the window thread, so an event reaches `delivered` while the test
// runs the loop. The helpers keep in step with the watcher's thread by its parks: the log counts
// each wait entered, and a park counted after a change means the watcher has come back to waiting.
struct WatcherFixture : ::testing::Test {
    explicit WatcherFixture(std::uint32_t firstNumber = 1) : log(clock, firstNumber) {}

    void start() {
        // TearDown leaves the log's waits released; a test that starts a second watcher needs them
        // to block again.
        log.blockWaits();
        // Read before the thread starts: read later, it could already include the first park, and
        // the wait below would hang.
        const std::uint64_t g = log.parkGeneration();
        port = std::make_unique<WindowWatcherPort>(
            loop, boxes, [this](const PlugEvent& e) { delivered.push_back(e); });
        watcher = std::make_unique<EventLogWatcher>(log, clock, *port);
        watcher->start();
        log.waitUntilParked(g);
    }
    // Runs the window thread until the watcher waits for the log again.
    void settle(std::uint64_t generation) {
        // The loop has to run meanwhile, since the watcher can be held in a delivery until the
        // window thread takes it. The log's own answer decides, whatever made runUntil return.
        while (!log.parkedSince(generation))
            loop.runUntil([&] { return log.parkedSince(generation); }, std::chrono::hours(1),
                          std::chrono::milliseconds(1));
        loop.runUntil([] { return false; }, std::chrono::hours(1), std::chrono::milliseconds(0));
    }
    void write(const Records& records) {
        // Taken before the write, as the watcher may wake, read and park again before settle is
        // entered.
        const std::uint64_t g = log.parkGeneration();
        log.write(records);
        settle(g);
    }
    // Ends the wait in progress as timed out, so the watcher goes once round with no new record.
    void timeOut() {
        const std::uint64_t g = log.parkGeneration();
        log.timeOutWaits();
        settle(g);
    }
    // Polls until the thread has ended; false (the test fails) after a generous bound.
    static bool waitUntilEnded(const EventLogWatcher& w) {
        // Real time, because the fake clock need not move while the watcher is stuck.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (w.running())
            if (std::chrono::steady_clock::now() > limit)
                return false;
            else
                std::this_thread::yield();
        return true;
    }
    // The port goes after the watcher, which holds a reference to it. A test may call this itself
    // between two watchers; the call by the test framework then finds no watcher and does nothing.
    void TearDown() override {
        if (watcher) {
            watcher->stop();
            port->close(); // releases a delivery or a box the window will not run now
            log.releaseWaits();
            watcher.reset();
            port.reset();
        }
    }

    // The clock comes before the log, which keeps a reference to it, and the watcher comes last,
    // so that it is destroyed before all it uses.
    FakeClock clock;
    FakeEventLog log;
    EventLoop loop{EventLoop::Time::Virtual};
    ScriptedMessageBox boxes;
    std::vector<PlugEvent> delivered; // window thread
    std::unique_ptr<WindowWatcherPort> port;
    std::unique_ptr<EventLogWatcher> watcher;
};

TEST_F(WatcherFixture, OnlyTheNewestDriverRecordOfAWakeUp) {
    start();
    write({driverRecord(0, 12), otherRecord(), driverRecord(1, 13), otherRecord()});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].adapterId, 0x20);
    EXPECT_EQ(delivered[0].position, 1u);
    EXPECT_EQ(delivered[0].code, 13);
    // Number 4 is someone else's, so the watcher steps back to 3, the driver's, and stops there.
    // Number 1, also the driver's, is not read.
    EXPECT_EQ(log.reads(), (std::vector<std::uint32_t>{4, 3}));

    // The next wake-up reads only what came after.
    log.clearReads();
    write({driverRecord(2, 10)});
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].position, 2u);
    EXPECT_EQ(log.reads(), (std::vector<std::uint32_t>{5}));
    // A wake-up by time-out with nothing new reads nothing.
    log.clearReads();
    timeOut();
    EXPECT_TRUE(log.reads().empty());
    EXPECT_EQ(delivered.size(), 2u);
}

// Numbers 1 to 3 are the driver's but were there before the start. When number 4 turns out to be
// someone else's, the step back ends at once.
TEST_F(WatcherFixture, NothingFromBeforeTheStart) {
    log.write({driverRecord(0, 12), driverRecord(1, 12), driverRecord(2, 12)});
    start();
    timeOut();
    write({otherRecord()});
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(log.reads(), (std::vector<std::uint32_t>{4})) << "never steps back to number 3";
}

// With 16 others the driver's record is the 17th from the end: one read for the newest and 16
// steps back reach it. With 17 others it is the 18th and is missed, after the same 17 reads.
TEST_F(WatcherFixture, StepsBackOverAtMostSixteenRecords) {
    for (int others : {16, 17}) {
        SCOPED_TRACE(others);
        delivered.clear();
        log.clearReads();
        start();
        Records records{driverRecord(3, 12)};
        for (int i = 0; i < others; ++i)
            records.push_back(otherRecord());
        write(records);
        EXPECT_EQ(delivered.size(), others == 16 ? 1u : 0u);
        EXPECT_EQ(log.reads().size(), 17u);
        // Ends this round's watcher before the next start replaces the port it uses.
        TearDown();
    }
}

TEST_F(WatcherFixture, RecordsLongerThanTheBuffer) {
    start();
    // Someone else's long record is stepped over to the driver's record behind it.
    write({driverRecord(1, 12), otherRecord(1500)});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].position, 1u);
    // A record of the driver's name longer than 1024 bytes is no record of the driver's.
    std::vector<std::uint8_t> data(60, 0);
    data[44] = 2;
    data[52] = 12;
    // The data is that of a good record, position 2 and code 12, so its length of 1100 bytes is
    // all that keeps it from being delivered.
    write({composeEventRecord({"\\Device\\Scsi\\KovRaid21"}, data, 1100)});
    EXPECT_EQ(delivered.size(), 1u);
}

// Number 2 names position 4, one past the last port. It still counts as the driver's newest
// record, so number 1 behind it is not delivered although its position is good.
TEST_F(WatcherFixture, PositionBeyondThePortsIsIgnoredAndConsumed) {
    start();
    write({driverRecord(0, 12), driverRecord(4, 12)});
    EXPECT_TRUE(delivered.empty());
    log.clearReads();
    write({otherRecord()});
    EXPECT_TRUE(delivered.empty()) << "the older record is not handled later";
    EXPECT_EQ(log.reads(), (std::vector<std::uint32_t>{3}));
}

struct WrappedLogWatcher : WatcherFixture {
    WrappedLogWatcher() : WatcherFixture(500) {}
};

// The newest number is the oldest plus the count less one: 525 + 5 - 1 = 529 at the start, then
// 530. The count alone, 6 after the write, would name a record that is gone.
TEST_F(WrappedLogWatcher, FindsTheNewestByNumber) {
    Records old;
    for (int i = 0; i < 30; ++i)
        old.push_back(otherRecord());
    log.write(old);     // 500..529
    log.dropOldest(25); // 525..529: five records, numbered far above their count
    start();
    write({driverRecord(2, 14)});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].code, 14);
    EXPECT_EQ(log.reads(), (std::vector<std::uint32_t>{530}));
}

TEST_F(WatcherFixture, RecordsAfterAClearByAnotherProgramAreNew) {
    log.write(Records(400, otherRecord()));
    start();
    write({driverRecord(0, 12)}); // number 401
    ASSERT_EQ(delivered.size(), 1u);

    // Numbered 1 and 2 after the clear, far below what was seen: a pull, then a plug.
    const std::uint64_t g = log.parkGeneration();
    log.clearByOther();
    // Lets the watcher see the empty log before new records come; the clear has signalled the
    // change events by itself.
    settle(g);
    write({otherRecord(), driverRecord(1, 13)});
    write({driverRecord(1, 12)});
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[1].code, 13);
    EXPECT_EQ(delivered[2].code, 12);
    EXPECT_EQ(delivered[2].position, 1u);
}

struct ShortWrappedLogWatcher : WatcherFixture {
    ShortWrappedLogWatcher() : WatcherFixture(10) {}
};

// The newest number goes from 39 to 45, which alone looks like six new records, 40 to 45. The
// oldest going from 35 to 1 gives the clear away. The driver's record is then seven steps behind
// the newest, within the sixteen allowed.
TEST_F(ShortWrappedLogWatcher, AClearRefilledPastTheOldNumbersWithinOneWakeUp) {
    log.write(Records(30, otherRecord())); // 10..39
    log.dropOldest(25);                    // 35..39
    start();
    // Cleared and refilled up to 45 before the watcher looks: the oldest number went back.
    Records refill(37, otherRecord());
    refill.push_back(driverRecord(3, 14)); // number 38, below the 39 seen before the clear
    for (int i = 0; i < 7; ++i)
        refill.push_back(otherRecord());
    log.clearByOther();
    write(refill);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].position, 3u);
    EXPECT_EQ(delivered[0].code, 14);
}

// Each run has a watcher of its own, and `lastAdapterId` outlives them all. The first run finds 0
// there, the second leaves 0x21, and the third, of a family that sets no adapter, reports that
// 0x21.
TEST_F(WatcherFixture, ARecordOfAnotherFamilyKeepsTheAdapterOfTheOneBefore) {
    std::atomic<std::uint8_t> lastAdapterId{0};
    auto run = [&](const std::vector<std::uint8_t>& record) {
        WindowWatcherPort runPort(loop, boxes,
                                  [this](const PlugEvent& e) { delivered.push_back(e); });
        EventLogWatcher w(log, clock, runPort, lastAdapterId);
        // The run before has left the waits released.
        log.blockWaits();
        const std::uint64_t g = log.parkGeneration();
        w.start();
        log.waitUntilParked(g);
        write({record});
        w.stop();
        log.releaseWaits();
        w.join();
    };
    run(driverRecord(0, 12, "\\Device\\Scsi\\KovRaid31")); // nothing before it yet
    run(driverRecord(1, 12, "\\Device\\Scsi\\KovRaid22"));
    run(driverRecord(2, 13, "\\Device\\Scsi\\KovRaid31")); // a later run remembers
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].adapterId, 0);
    EXPECT_EQ(delivered[1].adapterId, 0x21);
    EXPECT_EQ(delivered[2].adapterId, 0x21);
    EXPECT_EQ(delivered[2].position, 2u);
}

// The fake counts the calls to clear. 105 wake-ups leave 210 records in the log, and `i % 4` keeps
// the positions within the ports, so that each wake-up delivers.
TEST_F(WatcherFixture, NeverClearsTheLog) {
    start();
    for (int i = 0; i < 105; ++i)
        write({otherRecord(), driverRecord(static_cast<std::uint8_t>(i % 4), 12)});
    EXPECT_EQ(delivered.size(), 105u);
    EXPECT_EQ(log.clears(), 0);
}

TEST_F(WatcherFixture, ReadAndResetFailures) {
    start();
    log.failReads(true);
    write({driverRecord(1, 12)});
    EXPECT_TRUE(delivered.empty());
    log.failReads(false);
    // The fake drops the signal even when it reports the failure, so the watcher can park again
    // and the write below returns.
    log.failResets(true);
    write({driverRecord(2, 12)});
    ASSERT_EQ(delivered.size(), 1u) << "a failed reset is reported and the watcher goes on";
    EXPECT_EQ(delivered[0].position, 2u);
    const auto texts = boxes.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "reset fail ~~~~~ ");
}

// Both sums are fake time, sleeps on the clock and waits that timed out in the log, so the bound
// does not depend on the machine's speed.
TEST_F(WatcherFixture, StopsWithinOnePollAndOneWait) {
    start();
    const auto slept = clock.totalSlept();
    const auto waited = log.waited();
    watcher->stop();
    log.timeOutWaits();
    watcher->join();
    EXPECT_FALSE(watcher->running());
    EXPECT_EQ(watcher->exitCode(), 0);
    const auto elapsed = (clock.totalSlept() - slept) + (log.waited() - waited);
    EXPECT_LE(elapsed, std::chrono::milliseconds(5100));
    EXPECT_EQ(log.openLogs(), 0u);
}

TEST_F(WatcherFixture, AStopEndsTheWaitForTheLogAtOnce) {
    start();
    log.clearReads();
    const auto waited = log.waited();
    // The log adds to its waited time when a wait times out, so an unchanged sum shows that a
    // signal ended it. Polling instead of joining turns a stop that fails to wake the watcher into
    // a failed test, not a hang.
    watcher->stop();
    // No wait is let time out here: the stop itself must end it.
    EXPECT_TRUE(waitUntilEnded(*watcher));
    EXPECT_EQ(log.waited(), waited);
    EXPECT_TRUE(log.reads().empty()) << "a stop is no change to look at";
    EXPECT_EQ(watcher->exitCode(), 0);
    EXPECT_EQ(log.openLogs(), 0u);
}

TEST_F(WatcherFixture, StopWhileItsEventWaitsForTheWindow) {
    start();
    // Written to the log directly: the fixture's write would run the loop and so the delivery.
    log.write({driverRecord(1, 12)}); // the window thread never runs the delivery
    watcher->stop();
    // Closed before the join, which could otherwise wait for a delivery that nobody will run.
    port->close();
    watcher->join();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(log.openLogs(), 0u);
}

TEST_F(WatcherFixture, StopsWhileTheLogRefusesToNotify) {
    log.failNotifications(true);
    WindowWatcherPort quiet(loop, boxes, [](const PlugEvent&) {});
    EventLogWatcher w(log, clock, quiet);
    w.start();
    // The fixture's start would wait for a park; here the time slept on the fake clock shows that
    // the watcher is going round.
    while (clock.totalSlept() < std::chrono::milliseconds(1000))
        std::this_thread::yield();
    w.stop();
    w.join();
    EXPECT_EQ(w.exitCode(), 0);
    EXPECT_EQ(log.openLogs(), 0u);
}

// No stop is asked for: the thread ends by itself, with 1 where a stopped watcher gives 0. With
// the event refused the log can still be opened, and must be closed again.
TEST_F(WatcherFixture, EndsWhenTheLogOrTheEventCannotBeHad) {
    for (bool events : {false, true}) {
        FakeEventLog failing(clock);
        (events ? failing.failEvents(true) : failing.failOpens(true));
        WindowWatcherPort quiet(loop, boxes, [](const PlugEvent&) {});
        EventLogWatcher w(failing, clock, quiet);
        w.start();
        w.join();
        EXPECT_EQ(w.exitCode(), 1);
        EXPECT_EQ(failing.openLogs(), 0u);
    }
}

} // namespace
} // namespace kov::test
