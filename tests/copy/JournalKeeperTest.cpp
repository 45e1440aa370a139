// A journal update by time is saved beside the copy: the worker does not wait for its fsync,
// yet saves still reach the port one at a time and in order, a failure is told at the next
// unit, a forced update lands after the one under way, and the end of the copy removes the
// journal only once no save can bring it back.
#include "raid/copy/JournalKeeper.h"
#include "tests/support/MemoryJournal.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace kov::test {
namespace {

using namespace std::chrono_literals;

// Holds every save of a position other than 0 until opened.
class Gate {
public:
    explicit Gate(MemoryJournal& journal) {
        journal.beforeSave = [this](const CopyJournal& j) {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_ || j.position == 0; });
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` saves have come to the gate.
    void awaitArrivals(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

class JournalKeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal_.every = 0ms; // every unit is due
        std::string error;
        ASSERT_TRUE(keeper_.begin(CopyJournal{}, error)) << error;
    }
    bool reach(std::uint32_t position, bool forced = false) {
        std::string error;
        const bool ok = keeper_.reach(position, forced, error);
        lastError_ = error;
        return ok;
    }

    MemoryJournal journal_;
    Gate gate_{journal_};
    JournalKeeper keeper_{&journal_};
    std::string lastError_;
};

TEST_F(JournalKeeperTest, AnUpdateByTimeDoesNotHoldTheCopy) {
    auto first = std::async(std::launch::async, [&] { return reach(128); });
    const bool returned = first.wait_for(10s) == std::future_status::ready;
    if (!returned)
        gate_.open();
    ASSERT_TRUE(returned) << "the copy waited for the journal's save";
    EXPECT_TRUE(first.get());
    gate_.awaitArrivals(2);
    EXPECT_EQ(keeper_.journaled(), 0u);
    auto next = std::async(std::launch::async, [&] { return reach(256); });
    EXPECT_EQ(next.wait_for(50ms), std::future_status::timeout); // one save at a time
    gate_.open();
    EXPECT_TRUE(next.get());
    std::string error;
    ASSERT_TRUE(keeper_.finish(error)) << error;
    EXPECT_EQ(journal_.positions(), (std::vector<std::uint32_t>{0, 128, 256}));
    EXPECT_EQ(journal_.removals, 1);
    EXPECT_FALSE(journal_.journal()); // no late save brought it back
}

TEST_F(JournalKeeperTest, AFailedUpdateIsToldAtTheNextUnitAndTriedAgain) {
    gate_.open();
    journal_.failSave = [](const CopyJournal& j) {
        return j.position == 128;
    };
    EXPECT_TRUE(reach(128));
    EXPECT_FALSE(reach(256));
    EXPECT_EQ(lastError_, "injected: disk full");
    EXPECT_TRUE(reach(384));
    EXPECT_TRUE(reach(384, true)); // waits for 384's save, which is the one on disk
    EXPECT_EQ(keeper_.journaled(), 384u);
    EXPECT_EQ(journal_.positions(), (std::vector<std::uint32_t>{0, 256, 384}));
}

TEST_F(JournalKeeperTest, AForcedUpdateLandsAfterTheOneUnderWay) {
    EXPECT_TRUE(reach(128));
    gate_.awaitArrivals(2);
    auto forced = std::async(std::launch::async, [&] { return reach(256, true); });
    EXPECT_EQ(forced.wait_for(50ms), std::future_status::timeout);
    gate_.open();
    EXPECT_TRUE(forced.get());
    EXPECT_EQ(keeper_.journaled(), 256u); // on disk when reach() returned
    EXPECT_EQ(journal_.positions(), (std::vector<std::uint32_t>{0, 128, 256}));
}

TEST_F(JournalKeeperTest, TheEndWaitsForTheSaveUnderWay) {
    EXPECT_TRUE(reach(128));
    gate_.awaitArrivals(2);
    auto end = std::async(std::launch::async, [&] {
        std::string error;
        return keeper_.finish(error);
    });
    EXPECT_EQ(end.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(journal_.removals, 0);
    gate_.open();
    EXPECT_TRUE(end.get());
    EXPECT_EQ(journal_.removals, 1);
    EXPECT_FALSE(journal_.journal());
}

// A copy that ends without finishing (stopped by the program's end) keeps the newest position
// it queued.
TEST(JournalKeeper, AKeeperThatGoesStillMakesTheSaveItQueued) {
    MemoryJournal journal;
    journal.every = 0ms;
    {
        JournalKeeper keeper(&journal);
        std::string error;
        ASSERT_TRUE(keeper.begin(CopyJournal{}, error));
        ASSERT_TRUE(keeper.reach(128, false, error));
    }
    EXPECT_EQ(journal.positions(), (std::vector<std::uint32_t>{0, 128}));
}

} // namespace
} // namespace kov::test
