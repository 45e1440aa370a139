// The stripe split end to end on the emulator: the new RAID 0 is read back through the
// driver's logical view and compared with the data disk's former contents.
#include "raid/copy/StripeSplit.h"
#include "library/ConfigSectorCodec.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "tests/copy/CopyTestRig.h"
#include "tests/support/MemoryJournal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kov::test {
namespace {

using namespace split;

constexpr std::uint64_t kSourceSeed = 5;

class CountingPage final : public CreatePageHooks {
public:
    void ResetCreatePage() override { ++resets; }
    int resets = 0;
};

struct SplitRun {
    // With a journal, the move reads ahead across blocks as well as within one.
    SplitRun(int members, std::uint32_t blockSize, const std::string& preset = "r2-small",
             MemoryJournal* journal = nullptr)
        : rig(preset) {
        rig.machine.machine().fillDisk(rig.disk(0), kSourceSeed);
        for (int p = 1; p < members; ++p)
            rig.machine.machine().fillDisk(rig.disk(p), 100 + static_cast<std::uint64_t>(p));
        rig.inventory->refreshController(0, false);
        request.controller = 0;
        request.type = kTypeRaid0;
        request.setId = ChooseSetId(*rig.inventory, kTypeRaid0);
        request.blockSize = blockSize;
        request.memberCount = static_cast<std::uint8_t>(members);
        for (int i = 0; i < members; ++i)
            request.members[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 4);
        ComputeCapacity(*rig.inventory, request);
        fits = CheckSourceFits(*rig.inventory, request);
        EngineContext context = rig.context();
        context.createPage = &page;
        context.journal = journal;
        engine = std::make_unique<StripeSplit>(context, request);
    }

    bool runConfirmed() {
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        if (!engine->initDialog())
            return false;
        engine->start();
        const bool ended = rig.runToEnd();
        engine.reset();
        return ended;
    }

    std::uint32_t sourceCapacity() { return rig.inventory->controllers[0].disks[0].capacity; }
    std::uint32_t moved() { return sourceCapacity() - 63 - 16; }

    // The array's logical sectors [63, 63 + moved) as the driver presents them.
    std::vector<std::uint8_t> arrayData() { return rig.machine.onlyArrayData(63, moved()); }

    CopyRig rig;
    CountingPage page;
    CreateRequest request;
    bool fits = false;
    std::unique_ptr<StripeSplit> engine;
};

TEST(StripeSplitLayout, BlocksGoRoundTheMembersRowByRow) {
    // N = 2, B = 32: block 0 stays at 63, block 1 to the destination at 63, block 2 back to
    // the source at 95, block 3 to the destination at 95.
    const SplitBlockPlace two[] = {{0, 63}, {1, 63}, {0, 95}, {1, 95}};
    for (std::uint32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(SplitBlockTarget(b, 2, 32).member, two[b].member);
        EXPECT_EQ(SplitBlockTarget(b, 2, 32).lba, two[b].lba);
    }
    // N = 3: blocks 0, 3, 6 on the source at 63, 63 + B, 63 + 2B.
    for (std::uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(SplitBlockTarget(3 * j, 3, 128).member, 0u);
        EXPECT_EQ(SplitBlockTarget(3 * j, 3, 128).lba, 63 + j * 128);
    }
}

struct LayoutCase {
    const char* name;
    int members;
    std::uint32_t blockSize;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The new RAID 0 holds the data disk's former sectors from 63 on; sectors 0..62 of the data
// disk are unchanged. Reading back in place proves nothing was overwritten before it was read.
TEST_P(SplitLayouts, ArrayHoldsTheSourceData) {
    const LayoutCase& c = GetParam();
    SplitRun run(c.members, c.blockSize);
    ASSERT_TRUE(run.fits);
    ASSERT_TRUE(run.runConfirmed());
    auto& rig = run.rig;
    EXPECT_TRUE(rig.shown(kSucceeded)) << ::testing::PrintToString(rig.boxTexts());
    EXPECT_EQ(run.arrayData(), CopyRig::seeded(kSourceSeed, 63, run.moved()));
    EXPECT_EQ(rig.readDisk(0, 0, 63), CopyRig::seeded(kSourceSeed, 0, 63));

    // The final configuration: one common time on every member.
    const std::uint32_t t = rig.clock.nowSeconds();
    for (int i = 0; i < c.members; ++i) {
        const auto bytes = rig.configSector(i);
        const RaidConfigSector s =
            parseConfigSector(std::span<const std::uint8_t, 512>(bytes.data(), 512));
        EXPECT_EQ(s.type(), kTypeRaid0);
        EXPECT_EQ(s.memberCount(), c.members);
        EXPECT_EQ(std::uint32_t{s.blockSize}, c.blockSize);
        EXPECT_EQ(std::uint32_t{s.created}, t);
        EXPECT_EQ(s.memberPort, i + 1);
        EXPECT_STREQ(s.name.data(), "KovRaid0_SET0");
        EXPECT_EQ(std::uint32_t{s.capacity}, run.request.capacity);
    }
    const auto bar = rig.view.progress[kProgressBar];
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), kProgressRange);
    EXPECT_TRUE(std::all_of(bar.begin(), bar.end() - 1, [](int p) { return p <= 980; }));
    EXPECT_EQ(rig.view.texts[kProgressLabel].back(),
              "Remaining capacity for Splitting =   0.00 GB");
}

INSTANTIATE_TEST_SUITE_P(
    Members, SplitLayouts,
    ::testing::Values(LayoutCase{"TwoBy32", 2, 32}, LayoutCase{"TwoBy128", 2, 128},
                      LayoutCase{"ThreeBy64", 3, 64}, LayoutCase{"ThreeBy128", 3, 128},
                      LayoutCase{"FourBy128", 4, 128}, LayoutCase{"FourBy256", 4, 256}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StripeSplit, StaggeredTimesBeforeTheMove) {
    SplitRun run(3, 128);
    ASSERT_TRUE(run.engine->initDialog());
    const std::uint32_t t = run.rig.clock.nowSeconds();
    ASSERT_TRUE(run.engine->ClaimMembers());
    run.engine->WriteStripeConfig(true);
    for (int i = 0; i < 3; ++i) {
        const auto bytes = run.rig.configSector(i);
        const RaidConfigSector s =
            parseConfigSector(std::span<const std::uint8_t, 512>(bytes.data(), 512));
        EXPECT_EQ(std::uint32_t{s.created}, t + 16u * static_cast<std::uint32_t>(i));
        EXPECT_EQ(std::uint32_t{s.descriptor}, 0x23123010u);
    }
}

TEST(StripeSplit, DestinationLinesOnePerDisk) {
    SplitRun run(3, 128);
    ASSERT_TRUE(run.engine->initDialog());
    const std::string lines = run.rig.view.texts[kTargetEdit].at(0);
    EXPECT_NE(lines.find("  (SATA-2)\r\n"), std::string::npos);
    EXPECT_NE(lines.find("  (SATA-3)\r\n"), std::string::npos);
    EXPECT_EQ(lines.find("SATA-1"), std::string::npos);
}

TEST(StripeSplit, AnswerNoWritesNothing) {
    SplitRun run(2, 128);
    run.rig.boxes.queueAnswer(MsgAnswer::No);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    EXPECT_TRUE(run.rig.view.ended);
    EXPECT_EQ(run.page.resets, 1);
    run.engine.reset();
    EXPECT_EQ(run.rig.readDisk(0, 0, 4000), CopyRig::seeded(kSourceSeed, 0, 4000));
    EXPECT_EQ(run.rig.readDisk(1, 0, 5000), CopyRig::seeded(101, 0, 5000));
}

// Data that would not fit the new array (blocks beyond its capacity would land on a
// destination's configuration sector) is refused before anything is written.
TEST(StripeSplit, RefusesDataLargerThanTheArray) {
    SplitRun run(2, 128);
    run.request.capacity = run.moved() + 63 - 1;
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    EXPECT_TRUE(run.rig.view.ended);
    EXPECT_EQ(run.rig.boxTexts(), std::vector<std::string>{kSplitDataTooLarge});
    run.engine.reset();
    EXPECT_EQ(run.rig.readDisk(0, 0, 4000), CopyRig::seeded(kSourceSeed, 0, 4000));
    EXPECT_EQ(run.rig.readDisk(1, 0, 5000), CopyRig::seeded(101, 0, 5000));
}

TEST(StripeSplit, JobCreationFailureEndsTheDialog) {
    SplitRun run(2, 128);
    EngineContext context = run.rig.context();
    context.makeJob = [] {
        return std::unique_ptr<CopyJob>();
    };
    StripeSplit engine(context, run.request);
    EXPECT_FALSE(engine.initDialog());
    EXPECT_TRUE(run.rig.view.ended);
    EXPECT_EQ(run.rig.boxTexts(), std::vector<std::string>{kJobFailed});
}

struct RefreshCase {
    const char* name;
    bool refuseBefore; // the refresh after the staggered write, else the one after the move
};
// Readable, stable test names in the CTest listing.
void PrintTo(const RefreshCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitRefreshRefused : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(SplitRefreshRefused, EndsWithTheStripeTextAndKeepsTheSectors) {
    SplitRun run(2, 128);
    auto& rig = run.rig;
    if (GetParam().refuseBefore) {
        rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice});
    } else {
        // The first refresh passes, the second is refused.
        rig.gate.holdAt(0x61, 1, 63, [] { return true; });
    }
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    if (!GetParam().refuseBefore) {
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1)));
        rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice});
    }
    ASSERT_TRUE(rig.runToEnd());
    run.engine.reset();
    EXPECT_TRUE(rig.shown(kRefreshFailed));
    EXPECT_FALSE(rig.shown(kSucceeded));
    const auto bytes = rig.configSector(1);
    const RaidConfigSector s =
        parseConfigSector(std::span<const std::uint8_t, 512>(bytes.data(), 512));
    EXPECT_EQ(s.type(), kTypeRaid0);
    if (!GetParam().refuseBefore) { // the move itself was complete
        EXPECT_EQ(rig.readDisk(1, 63, 128), CopyRig::seeded(kSourceSeed, 63 + 128, 128));
    }
}

INSTANTIATE_TEST_SUITE_P(Split, SplitRefreshRefused,
                         ::testing::Values(RefreshCase{"BeforeTheMove", true},
                                           RefreshCase{"AfterTheMove", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StripeSplit, ReloadThatNeverSucceedsKeepsWaiting) {
    SplitRun run(2, 128);
    run.rig.machine.useManualRefresh();
    run.rig.boxes.queueAnswer(MsgAnswer::Yes);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    EXPECT_FALSE(
        run.rig.loop.runUntil([&] { return run.rig.view.ended; }, std::chrono::seconds(30)));
    EXPECT_TRUE(run.rig.loop.timerActive(*run.engine, kWaitTimer));
    run.engine->close();
    run.engine.reset();
    // Nothing was moved.
    EXPECT_EQ(run.rig.readDisk(0, 0, 1024), CopyRig::seeded(kSourceSeed, 0, 1024));
}

// --- faults ------------------------------------------------------------------------------

struct SplitFaultCase {
    const char* name;
    int port; // 0: reads of the data disk; 1: writes of the destination
    std::uint32_t lba;
    emu::IoKind kind;
    std::uint32_t times;
    bool succeeds;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const SplitFaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitFaults : public ::testing::TestWithParam<SplitFaultCase> {};

TEST_P(SplitFaults, RetriesTenTimesPerBlockThenAbandons) {
    const SplitFaultCase& c = GetParam();
    for (const bool journaled : {false, true}) {
        SCOPED_TRACE(journaled ? "journaled" : "no journal");
        MemoryJournal journal;
        SplitRun run(2, 256, "r2-small", journaled ? &journal : nullptr);
        auto& rig = run.rig;
        rig.machine.machine().addDiskFault({0, rig.disk(c.port), c.kind, c.lba, 1, c.times});
        ASSERT_TRUE(run.runConfirmed());
        EXPECT_FALSE(rig.shown(kCopyFailurePrompt)); // this engine never prompts
        EXPECT_EQ(rig.shown(kSucceeded), c.succeeds);
        EXPECT_EQ(rig.shown(kMoveFailed), !c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(run.arrayData(), CopyRig::seeded(kSourceSeed, 63, run.moved()));
        } else {
            EXPECT_EQ(run.page.resets, 1);
            // The array stays declared with its staggered configuration.
            const auto b0 = rig.configSector(0);
            const auto b1 = rig.configSector(1);
            const auto s0 = parseConfigSector(std::span<const std::uint8_t, 512>(b0.data(), 512));
            const auto s1 = parseConfigSector(std::span<const std::uint8_t, 512>(b1.data(), 512));
            EXPECT_EQ(std::uint32_t{s1.created}, std::uint32_t{s0.created} + 16);
            const auto shown = rig.boxes.shown();
            const auto it = std::find_if(shown.begin(), shown.end(),
                                         [](const auto& b) { return b.text == kMoveFailed; });
            ASSERT_NE(it, shown.end());
            EXPECT_EQ(it->caption, "ERROR");
            EXPECT_EQ(it->icon, MsgIcon::Exclamation);
        }
    }
}

// Blocks of 256 sectors, moved in two pieces.
INSTANTIATE_TEST_SUITE_P(
    Block, SplitFaults,
    ::testing::Values(
        // Inside the second piece of block 2, which is written back to the data disk.
        SplitFaultCase{"ReadTenTimes", 0, 63 + 512 + 200, emu::IoKind::Read, 10, true},
        SplitFaultCase{"ReadElevenTimes", 0, 63 + 512 + 200, emu::IoKind::Read, 11, false},
        // Inside block 3's first piece, read after block 2's last.
        SplitFaultCase{"NextBlockReadTenTimes", 0, 63 + 768 + 10, emu::IoKind::Read, 10, true},
        SplitFaultCase{"NextBlockReadElevenTimes", 0, 63 + 768 + 10, emu::IoKind::Read, 11, false},
        // Inside block 1's first piece on the destination.
        SplitFaultCase{"WriteTenTimes", 1, 63 + 10, emu::IoKind::Write, 10, true},
        SplitFaultCase{"WritePersistent", 1, 63 + 10, emu::IoKind::Write, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StripeSplit, BufferAllocationFailureEndsTheDialog) {
    SplitRun run(2, 128);
    run.rig.allocator.failSize(kChunkBytes);
    ASSERT_TRUE(run.runConfirmed());
    EXPECT_TRUE(run.rig.shown(kAllocFailed));
    EXPECT_EQ(run.page.resets, 1);
    EXPECT_EQ(run.rig.readDisk(0, 0, 1024), CopyRig::seeded(kSourceSeed, 0, 1024));
}

// Closing while moving: the worker finishes the block it is in and leaves; the destruction
// shows the cancellation text while it waits.
// The text of a split stopped with `moved` of its blocks moved.
std::string stoppedMidway(SplitRun& run, std::uint32_t moved, bool journal) {
    const std::uint32_t blocks = (run.moved() + run.request.blockSize - 1) / run.request.blockSize;
    return FormatText(kStoppedMidway, moved, blocks, journal ? kResumeFinishes : kLeftInPart);
}

// Closed while moving: the worker finishes its block and stops, and the operator learns that
// the disks are split in part (the journal, when there is one, keeps where).
TEST(StripeSplit, CloseWhileMovingStopsAtABlockBoundaryAndSaysSo) {
    for (const bool journaled : {false, true}) {
        SCOPED_TRACE(journaled ? "with a journal" : "without a journal");
        MemoryJournal journal;
        SplitRun run(2, 256, "r2-small", journaled ? &journal : nullptr);
        auto& rig = run.rig;
        StripeSplit* engine = run.engine.get();
        // Hold the first piece of block 3 (destination row 1) until the stop has begun.
        rig.gate.holdAt(0x61, 1, 63 + 256, [engine] { return engine->job()->running == 0; });
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        ASSERT_TRUE(engine->initDialog());
        engine->start();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1)));
        const std::uint64_t writtenBefore = rig.gate.writtenSectors();
        engine->close();
        EXPECT_TRUE(rig.view.ended);
        run.engine.reset();
        // Blocks 0..3 are moved; with a journal block 3 went ahead in block 2's round, so
        // the worker counts it as the next one to move.
        EXPECT_TRUE(rig.shown(stoppedMidway(run, journaled ? 3 : 4, journaled)))
            << rig.boxTexts().back();
        EXPECT_FALSE(rig.shown(kSucceeded));
        EXPECT_EQ(journal.journal().has_value(), journaled);
        // Block 3 was finished (both of its pieces), block 4 never started.
        EXPECT_EQ(rig.gate.writtenSectors() - writtenBefore, 256u);
        EXPECT_EQ(rig.readDisk(1, 63 + 256, 256), CopyRig::seeded(kSourceSeed, 63 + 3 * 256, 256));
        EXPECT_EQ(rig.readDisk(0, 63 + 512, 256), CopyRig::seeded(kSourceSeed, 63 + 512, 256));
    }
}

// Stopped while the driver still re-reads the new stripe: nothing is moved yet, the stripe
// stays declared (the split has nothing to put back) and the operator is told so.
TEST(StripeSplit, AStopBeforeTheMoveSaysTheDisksAreDeclared) {
    MemoryJournal journal;
    SplitRun run(2, 128, "r2-small", &journal);
    auto& rig = run.rig;
    rig.machine.useManualRefresh();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    // The reload ticks for a while; the controller stays closed.
    rig.loop.runUntil([] { return false; }, std::chrono::seconds(3));
    ASSERT_FALSE(rig.view.ended);
    run.engine->stop();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_TRUE(rig.shown(stoppedMidway(run, 0, true)));
    EXPECT_EQ(journal.journal()->position, 0u);
    EXPECT_EQ(rig.gate.writtenSectors(), 2u); // the two configuration sectors
    EXPECT_EQ(run.page.resets, 1);
}

// The last block moved before the stop took effect: the split is finished as usual.
TEST(StripeSplit, AStopAfterTheLastBlockFinishesTheSplit) {
    MemoryJournal journal;
    SplitRun run(2, 128, "r2-small", &journal);
    auto& rig = run.rig;
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    ASSERT_TRUE(
        rig.loop.runUntil([&] { return run.engine->job()->finished != 0; }, std::chrono::hours(1)));
    run.engine->stop();
    ASSERT_FALSE(rig.view.ended); // waits for the driver to re-read the final stripe
    run.engine->stop();           // which a second stop does not cut short
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(run.engine->succeeded());
    EXPECT_FALSE(journal.journal());
    EXPECT_EQ(run.arrayData(), CopyRig::seeded(kSourceSeed, 63, run.moved()));
}

// A destination leaves while START's question is open: nothing is written to any member.
TEST(StripeSplitStart, DisksThatChangedUnderTheQuestionAreLeftAlone) {
    SplitRun run(3, 128);
    CopyRig& rig = run.rig;
    rig.pullWhileShowing(kConfirm, 2);
    ASSERT_TRUE(run.runConfirmed());
    EXPECT_TRUE(rig.shown(kTargetsChanged));
    EXPECT_EQ(run.page.resets, 1);
    for (int port : {0, 1, 2})
        rig.expectSeededStill(port,
                              port == 0 ? kSourceSeed : 100 + static_cast<std::uint64_t>(port));
}

} // namespace
} // namespace kov::test
