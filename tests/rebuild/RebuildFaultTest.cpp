// The rebuild's refusals, copy faults, stop routine, allocation failures and driver refusals.
// Fixture: a RAID 1 on ports 1 and 2 filled with seeded data, whose member on port 2 was
// replaced by a blank disk; the single disks on ports 0 and 3 are further candidates.
#include "raid/copy/Rebuild.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/pages/ConfirmedTargets.h"
#include "tests/rebuild/RebuildRig.h"

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 0xBADC0DE;
constexpr int kSurvivor = 1;
constexpr int kNewDisk = 2;

class BrokenMirror : public ::testing::Test {
protected:
    void SetUp() override {
        array = rig.create(kTypeRaid1, {kSurvivor, kNewDisk});
        ASSERT_GE(array, 0);
        cap = rig.fillArray(array, kSeed);
        rig.replaceWithBlank(kNewDisk);
        array = rig.arrayOf(kSurvivor);
        ASSERT_GE(array, 0);
        ASSERT_TRUE(rig.array(array).broken);
        survivorSector = rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1);
    }

    std::unique_ptr<Rebuild> makeEngine(std::vector<int> ports = {kNewDisk}) {
        auto engine = std::make_unique<Rebuild>(rig.context(), array);
        EXPECT_TRUE(engine->initialise());
        for (int p : ports)
            EXPECT_TRUE(engine->addDisk(static_cast<std::uint8_t>(p * 4)));
        return engine;
    }
    int prompts() const {
        int n = 0;
        for (const auto& t : rig.boxes.texts())
            n += t == kCopyFailurePrompt ? 1 : 0;
        return n;
    }
    // The state a stop or a refused refresh must leave: the survivor's sector as it was, the
    // new disk without configuration, and the array broken but holding its data.
    void expectRestored(bool stamped) {
        EXPECT_EQ(rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1), survivorSector);
        EXPECT_EQ(rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1),
                  std::vector<std::uint8_t>(512, 0));
        const auto boot = rig.readDisk(kNewDisk, 0, 1);
        if (stamped) {
            EXPECT_EQ(boot[510], 0x55);
            EXPECT_EQ(boot[511], 0xAA);
        }
        // The driver may not have re-read the sectors (a refused refresh): a restart makes it.
        rig.m().restart();
        rig.machine.completeRefreshes();
        rig.reload();
        const int a = rig.arrayOf(kSurvivor);
        ASSERT_GE(a, 0);
        EXPECT_TRUE(rig.array(a).broken);
        EXPECT_EQ(RebuildRig::firstDifference(rig.readArray(a, 0, cap),
                                              RebuildRig::seeded(kSeed, 0, cap)),
                  "");
    }

    RebuildRig rig;
    int array = -1;
    std::uint32_t cap = 0;
    std::vector<std::uint8_t> survivorSector;
};

// --- the choice of disks ---------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    std::vector<int> ports;
    const char* text;
    const char* caption;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildChoice : public BrokenMirror, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(RebuildChoice, IsRefusedBeforeAnythingIsWritten) {
    auto engine = makeEngine(GetParam().ports);
    const auto newDiskConfig = rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1);
    engine->start();
    ASSERT_EQ(rig.boxes.count(), 1u);
    EXPECT_EQ(rig.boxes.shown()[0].text, GetParam().text);
    EXPECT_EQ(rig.boxes.shown()[0].caption, GetParam().caption);
    EXPECT_EQ(rig.boxes.shown()[0].icon, MsgIcon::Exclamation);
    EXPECT_FALSE(rig.view.ended);
    for (int b : {rebuild_ctl::kStart, rebuild_ctl::kAdd, rebuild_ctl::kRemove})
        EXPECT_TRUE(rig.view.buttons[b]) << b;
    EXPECT_EQ(rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1), survivorSector);
    EXPECT_EQ(rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1), newDiskConfig);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildChoice,
    ::testing::Values(
        ChoiceCase{"NoDisk", {}, "Please Select the Rebuild Disk !", "Rebuild Error Message"},
        ChoiceCase{"TwoDisksForAMirror",
                   {kNewDisk, 3},
                   "Needs 1 disk(s) to rebuild.",
                   "Rebuild Error Message"},
        // Port 0 holds 4000 sectors, less than the mirror's 4984.
        ChoiceCase{"TooSmall",
                   {0},
                   "Insufficient size for selected disk !\nPlease Check.",
                   "Insufficient Disk Size Message"}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A RAID 0+1 member holds data past half of the array's capacity: on four 5967-sector disks
// the array has 11839 sectors and every member holds 5951, up to its configuration sector. A
// new disk that holds half of the capacity but not that would lose the tail of its member.
TEST(Raid01Choice, ANewDiskMustHoldAllThatItsMemberHolds) {
    struct Case {
        std::uint32_t sectors; // of the new disk, as its record gives it
        bool accepted;
    } cases[] = {{5940, false}, {5966, false}, {5967, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        std::string ports;
        for (int n = 0; n < 4; ++n)
            ports += (n ? ", " : "") + std::string(R"({"disk": {"image": "d)") + std::to_string(n) +
                     R"(.img", "sectors": 5967}})";
        RebuildRig rig(R"({"controllers": [{"slot": 0, "family": 2, "instance": 1, "ports": [)" +
                       ports + "]}]}");
        const int a = rig.create(kTypeRaid01, {0, 1, 2, 3});
        ASSERT_GE(a, 0) << rig.dumpArrays();
        ASSERT_EQ(rig.array(a).capacity, 11839u);
        rig.fillArray(a, kSeed);
        rig.replaceWithBlank(1);
        // The disk now on port 1 stands for a smaller one.
        rig.disk(1).capacity = c.sectors;
        rig.disk(1).configLba = c.sectors - 16;
        const int broken = rig.arrayOf(0);
        ASSERT_GE(broken, 0) << rig.dumpArrays();
        ASSERT_TRUE(rig.array(broken).broken);

        Rebuild engine(rig.context(), broken);
        ASSERT_TRUE(engine.initialise());
        ASSERT_TRUE(engine.addDisk(4));
        rig.boxes.queueAnswer(MsgAnswer::No); // to the confirmation, when it comes
        const std::uint64_t written = rig.gate.writtenSectors();
        engine.start();
        ASSERT_GE(rig.boxes.count(), 1u);
        if (c.accepted) {
            EXPECT_EQ(rig.boxes.shown()[0].caption, text::kConfirmingCaption);
        } else {
            EXPECT_EQ(rig.boxes.shown()[0].text, text::kInsufficientSize);
            EXPECT_EQ(rig.boxes.shown()[0].caption, text::kInsufficientSizeCaption);
            EXPECT_FALSE(rig.view.ended);
        }
        EXPECT_EQ(rig.gate.writtenSectors(), written);
    }
}

// A disk of 2^32 sectors or more is offered as a single disk but can never become a member:
// the configuration's counts are 32-bit.
TEST(LargeDiskChoice, IsRefusedBeforeAnythingIsWritten) {
    RebuildRig rig(R"({"controllers": [{"slot": 0, "family": 2, "instance": 1, "ports": [
        {"disk": {"image": "d0.img", "sectors": 6000}}, {"disk": {"image": "d1.img", "sectors": 6000}},
        {"disk": {"image": "big.img", "sectors": 4294975488}}]}]})");
    const int a = rig.create(kTypeRaid1, {0, 1});
    ASSERT_GE(a, 0) << rig.dumpArrays();
    ASSERT_TRUE(rig.m().unplug(RebuildRig::at(1), false).ok);
    rig.inventory->mapPhysicalDrive(0);
    rig.inventory->refreshController(0, false);
    const int broken = rig.arrayOf(0);
    ASSERT_GE(broken, 0) << rig.dumpArrays();
    ASSERT_TRUE(rig.array(broken).broken);

    Rebuild engine(rig.context(), broken);
    ASSERT_TRUE(engine.initialise());
    ASSERT_TRUE(engine.addDisk(8));
    const std::uint64_t written = rig.gate.writtenSectors();
    engine.start();
    ASSERT_EQ(rig.boxes.count(), 1u);
    EXPECT_NE(rig.boxes.shown()[0].text.find("too large for an array"), std::string::npos)
        << rig.boxes.shown()[0].text;
    EXPECT_EQ(rig.boxes.shown()[0].caption, text::kRebuildErrorCaption);
    EXPECT_FALSE(rig.view.ended);
    EXPECT_EQ(rig.gate.writtenSectors(), written);
}

TEST_F(BrokenMirror, AddAndRemoveMoveDisksBetweenTheLists) {
    auto engine = makeEngine({});
    ASSERT_EQ(engine->listItems(rebuild_ctl::kAvailableList).size(), 3u);
    engine->selectAvailable(1);
    engine->add();
    ASSERT_EQ(engine->listItems(rebuild_ctl::kSelectedList).size(), 1u);
    const std::uint8_t chosen = engine->listItems(rebuild_ctl::kSelectedList)[0].disk;
    EXPECT_EQ(engine->listItems(rebuild_ctl::kAvailableList).size(), 2u);
    engine->selectSelected(0);
    engine->remove();
    EXPECT_TRUE(engine->listItems(rebuild_ctl::kSelectedList).empty());
    EXPECT_EQ(engine->listItems(rebuild_ctl::kAvailableList)[1].disk, chosen);
    EXPECT_EQ(engine->listItems(rebuild_ctl::kAvailableList)[0].text.find("(SATA-1)") !=
                  std::string::npos,
              true);
}

TEST_F(BrokenMirror, NoteAndTitleNameTheArray) {
    auto engine = makeEngine({});
    const std::string name = engine->arrayName();
    EXPECT_EQ(rig.view.texts[rebuild_ctl::kTitle].back(), name + "  Rebuilding Option");
    EXPECT_EQ(rig.view.texts[rebuild_ctl::kNote].back(),
              "<Note>\n  " + name +
                  "  needs 1 disk to rebuild. Rebuild capacity is   0.00 GB.\n  So, selected "
                  "disk capacity must be greater than or equal to   0.00 GB.");
    EXPECT_EQ(engine->disksNeeded(), 1);
}

// While START's question is open the survivor leaves, or the chosen disk does: the rebuild
// writes nothing.
TEST_F(BrokenMirror, DisksThatChangedUnderTheQuestionAreLeftAlone) {
    for (int leaving : {kSurvivor, kNewDisk}) {
        SCOPED_TRACE(leaving == kSurvivor ? "the survivor" : "the chosen disk");
        auto engine = makeEngine();
        rig.view.ended = false;
        rig.boxes.clear();
        const auto chosen = rig.readDisk(kNewDisk, 0, 8);
        rig.pullWhileShowing(FormatText(text::kRebuildConfirm, engine->arrayName().c_str()),
                             leaving);
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        engine->start();
        EXPECT_TRUE(rig.shown(kTargetsChanged));
        EXPECT_TRUE(rig.view.ended);
        EXPECT_EQ(rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1), survivorSector);
        EXPECT_EQ(rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1),
                  std::vector<std::uint8_t>(512, 0));
        EXPECT_EQ(rig.readDisk(kNewDisk, 0, 8), chosen);
        engine.reset();
        ASSERT_TRUE(rig.m().plug(rig.at(leaving)).ok);
        rig.inventory->refreshController(0, true);
    }
}

TEST_F(BrokenMirror, AnsweringNoEndsWithoutWriting) {
    auto engine = makeEngine();
    const auto before = rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1);
    engine->start(); // the scripted box answers No
    EXPECT_TRUE(rig.view.ended);
    EXPECT_FALSE(engine->succeeded());
    EXPECT_EQ(rig.readDisk(kNewDisk, rig.disk(kNewDisk).configLba, 1), before);
}

// --- copy faults --------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> faults; // (lba, times; 0 = persistent)
    std::vector<MsgAnswer> answers;
    int prompts;
    bool succeeds;
    bool chunkUntouched; // the faulty chunk of the new disk stays as it was (Ignore)
};
// Readable, stable test names in the CTest listing.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildFaults : public BrokenMirror, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RebuildFaults, FollowTheSharedBudgetAndTheOperatorsAnswer) {
    for (auto [lba, times] : GetParam().faults)
        rig.m().addDiskFault({0, RebuildRig::at(kSurvivor), emu::IoKind::Read, lba, 1, times});
    auto engine = makeEngine();
    rig.boxes.queueAnswer(MsgAnswer::Yes); // START's confirmation comes first
    for (MsgAnswer a : GetParam().answers)
        rig.boxes.queueAnswer(a);
    engine->start();
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_EQ(prompts(), GetParam().prompts);
    EXPECT_EQ(engine->succeeded(), GetParam().succeeds);
    if (!GetParam().succeeds) {
        EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
        expectRestored(true);
        return;
    }
    auto expected = RebuildRig::seeded(kSeed, 0, cap);
    if (GetParam().chunkUntouched) {
        const std::uint32_t first = GetParam().faults[0].first / 128 * 128;
        std::fill_n(expected.begin() + first * 512, 128 * 512, std::uint8_t{0});
    }
    // The new member's data area: what the mirror held, apart from an ignored chunk.
    auto got = rig.readDisk(kNewDisk, 0, cap);
    EXPECT_EQ(RebuildRig::firstDifference(
                  std::vector<std::uint8_t>(got.begin() + 512, got.end()),
                  std::vector<std::uint8_t>(expected.begin() + 512, expected.end())),
              "");
    EXPECT_LE(rig.view.maxProgress(rebuild_ctl::kProgress), 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildFaults,
    ::testing::Values(
        FaultCase{"TenFailuresAreRetriedSilently", {{300, 10}}, {}, 0, true, false},
        FaultCase{"EleventhFailurePromptsRetry", {{300, 11}}, {MsgAnswer::Retry}, 1, true, false},
        FaultCase{"BudgetIsSharedByTheWholeCopy",
                  {{300, 6}, {1000, 6}},
                  {MsgAnswer::Retry},
                  1,
                  true,
                  false},
        FaultCase{"IgnoreSkipsTheChunk", {{300, 0}}, {MsgAnswer::Ignore}, 1, true, true},
        FaultCase{
            "RetryThenIgnore", {{300, 0}}, {MsgAnswer::Retry, MsgAnswer::Ignore}, 2, true, true},
        FaultCase{"AbortRestoresTheArray", {{300, 0}}, {MsgAnswer::Abort}, 1, false, false}),
    [](const auto& tp) { return std::string(tp.param.name); });

// --- stop, allocation, driver refusals -----------------------------------------------------

TEST_F(BrokenMirror, StopInTheMiddleRestoresTheConfiguration) {
    auto engine = makeEngine();
    const CopyJob* job = engine->job();
    rig.gate.holdAt(0x61, kNewDisk, 1024, [job] { return job->running == 0; });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    engine->stop();
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_FALSE(engine->succeeded());
    EXPECT_TRUE(engine->cancelled());
    EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
    EXPECT_LT(rig.view.maxProgress(rebuild_ctl::kProgress), 1000);
    expectRestored(true);
}

// The driver is still re-reading the rebuilt sectors when the operator stops (or closes):
// the old sectors go back only once that reload is over, and then through a refresh of their
// own, so the driver ends with the broken mirror and not with an uncopied one.
TEST_F(BrokenMirror, StopWhileWaitingForTheReloadRestoresOnceTheReloadIsOver) {
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "stop");
        if (byClose) {
            rig.boxes.clear();
            rig.view.ended = false;
        }
        rig.machine.useManualRefresh();
        auto engine = makeEngine();
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        engine->start();
        rig.loop.runUntil([] { return false; }, std::chrono::seconds(5), std::chrono::seconds(1));
        EXPECT_EQ(engine->job()->workerAlive, 0);
        const auto rebuilt = rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1);
        ASSERT_NE(rebuilt, survivorSector);
        if (byClose)
            engine->close();
        else
            engine->stop();
        rig.loop.runUntil([] { return false; }, std::chrono::seconds(5), std::chrono::seconds(1));
        EXPECT_FALSE(rig.view.ended);
        EXPECT_EQ(rig.readDisk(kSurvivor, rig.disk(kSurvivor).configLba, 1), rebuilt);

        // The driver took up the rebuilt mirror; the stop then restores and refreshes again.
        rig.machine.completeRefreshes();
        ASSERT_TRUE(rig.loop.runUntil([&] { return rig.m().refreshPending(0); },
                                      std::chrono::seconds(5), std::chrono::seconds(1)));
        rig.machine.completeRefreshes();
        ASSERT_TRUE(rig.runToEnd());
        EXPECT_TRUE(engine->cancelled());
        EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
        EXPECT_FALSE(rig.shown(text::kRefreshAfterRestoreFail));
        EXPECT_FALSE(engine->succeeded());
        engine.reset();
        // Without a restart: the driver itself now shows the mirror broken again.
        rig.reload();
        const int a = rig.arrayOf(kSurvivor);
        ASSERT_GE(a, 0);
        EXPECT_TRUE(rig.array(a).broken) << rig.dumpArrays();
        expectRestored(true);
        rig.m().setRefreshMode(emu::RefreshMode::Instant);
        array = a;
    }
}

// The copy error prompt the worker queued just before the operator stopped (a close handled
// before the queued box) is dropped: the stop has settled the copy and restored the disks.
TEST_F(BrokenMirror, ACopyErrorPromptQueuedBeforeAStopIsNotShown) {
    auto engine = makeEngine();
    const CopyJob* job = engine->job();
    // Eleven failures of the second chunk (only the worker reads it) exhaust the budget: the
    // worker then asks.
    rig.m().addDiskFault({0, rig.at(kSurvivor), emu::IoKind::Read, 128, 1, 11});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return job->running != 0; }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    while (!rig.m().diskFaults().empty())
        std::this_thread::yield();
    engine->stop(); // waits until the worker waits for its prompt
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_FALSE(rig.shown(kCopyFailurePrompt));
    EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
    engine.reset();
    expectRestored(true);
}

TEST_F(BrokenMirror, RefusedRefreshAtStartRestoresAndEnds) {
    rig.m().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 1});
    auto engine = makeEngine();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_TRUE(rig.shown(text::kRefreshBeforeRebuildFail));
    // The records follow the disks back: the new disk is a single disk again.
    EXPECT_EQ(rig.disk(kNewDisk).hasConfig, 0);
    EXPECT_EQ(rig.disk(kSurvivor).configMemberCount, 2);
    expectRestored(false);
}

TEST_F(BrokenMirror, RefusedRefreshAfterAStopEndsWithItsMessage) {
    auto engine = makeEngine();
    const CopyJob* job = engine->job();
    rig.gate.holdAt(0x61, kNewDisk, 512, [job] { return job->running == 0; });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    rig.m().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 1});
    engine->stop();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_TRUE(rig.shown(text::kRefreshAfterRestoreFail));
    EXPECT_FALSE(rig.shown(text::kRebuildCancelled));
    engine.reset();
    expectRestored(true);
}

TEST_F(BrokenMirror, AddDoesNothingWhileCopying) {
    auto engine = makeEngine();
    const CopyJob* job = engine->job();
    std::atomic<bool> release{false};
    rig.gate.holdAt(0x61, kNewDisk, 256, [&release] { return release.load(); });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    ASSERT_EQ(job->running, 1);
    const auto before = engine->candidates();
    engine->selectAvailable(0);
    engine->add();
    EXPECT_EQ(engine->candidates()[0].state, before[0].state);
    EXPECT_EQ(engine->candidates()[1].state, before[1].state);
    release = true;
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(engine->succeeded());
}

TEST_F(BrokenMirror, BufferAllocationFailureLeavesTheDialogOpenUntilClosed) {
    auto engine = makeEngine();
    rig.allocator.arm(0);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine->start();
    rig.loop.runUntil([&] { return engine->job()->workerAlive == 0 && rig.boxes.count() >= 2; },
                      std::chrono::minutes(5), std::chrono::seconds(2));
    EXPECT_TRUE(rig.shown(text::kAllocMirrorRebuild));
    EXPECT_FALSE(rig.view.ended);
    engine->close();
    EXPECT_TRUE(rig.view.ended);
    engine.reset();
    expectRestored(true);
}

// RAID 5: each of the three buffers, and the buffer of the log update.
class Raid5Buffers : public ::testing::TestWithParam<int> {};

TEST_P(Raid5Buffers, FailureOfEachBufferIsReported) {
    RebuildRig rig;
    const int a = rig.create(kTypeRaid5, {0, 1, 2});
    ASSERT_GE(a, 0);
    const std::uint32_t cap = rig.fillArray(a, kSeed);
    rig.replaceWithBlank(2);
    const int broken = rig.arrayOf(0);
    Rebuild engine(rig.context(), broken);
    ASSERT_TRUE(engine.initialise());
    ASSERT_TRUE(engine.addDisk(8));
    const int which = GetParam();
    if (which < 3)
        rig.allocator.arm(which);
    else
        rig.allocator.failWindowBuffer();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    const char* texts[] = {text::kAllocRaid5Buf1, text::kAllocRaid5Buf2, text::kAllocRaid5Buf3,
                           text::kAllocRaid5Log};
    if (which < 3) {
        rig.loop.runUntil([&] { return engine.job()->workerAlive == 0 && rig.shown(texts[which]); },
                          std::chrono::minutes(5), std::chrono::seconds(2));
        EXPECT_TRUE(rig.shown(texts[which]));
        EXPECT_FALSE(rig.view.ended);
        engine.close();
        return;
    }
    // The log update's buffer: reported, and the rebuild still completes.
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(rig.shown(texts[3]));
    EXPECT_TRUE(engine.succeeded());
    rig.reload();
    EXPECT_FALSE(rig.array(rig.arrayOf(0)).broken);
    EXPECT_EQ(RebuildRig::firstDifference(rig.readArray(rig.arrayOf(0), 0, cap),
                                          RebuildRig::seeded(kSeed, 0, cap)),
              "");
}

INSTANTIATE_TEST_SUITE_P(EachBuffer, Raid5Buffers, ::testing::Values(0, 1, 2, 3));

TEST(Raid5Stop, StopRestoresTheSurvivorsAndBlanksTheNewDisk) {
    RebuildRig rig;
    const int a = rig.create(kTypeRaid5, {0, 1, 2, 3});
    ASSERT_GE(a, 0);
    const std::uint32_t cap = rig.fillArray(a, kSeed);
    rig.replaceWithBlank(1);
    const int broken = rig.arrayOf(0);
    std::map<int, std::vector<std::uint8_t>> sectors;
    std::map<int, std::vector<std::uint8_t>> data;
    const std::uint32_t perMember = rig.array(broken).raid5LogStart;
    for (int p : {0, 2, 3}) {
        sectors[p] = rig.readDisk(p, rig.disk(p).configLba, 1);
        data[p] = rig.readDisk(p, 0, perMember);
    }
    Rebuild engine(rig.context(), broken);
    ASSERT_TRUE(engine.initialise());
    ASSERT_TRUE(engine.addDisk(4));
    const CopyJob* job = engine.job();
    rig.gate.holdAt(0x61, 1, 1024, [job] { return job->running == 0; });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    engine.stop();
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
    for (int p : {0, 2, 3}) {
        EXPECT_EQ(rig.readDisk(p, rig.disk(p).configLba, 1), sectors[p]) << "port " << p;
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(p, 0, perMember), data[p]), "")
            << "port " << p;
    }
    EXPECT_EQ(rig.readDisk(1, rig.disk(1).configLba, 1), std::vector<std::uint8_t>(512, 0));
    rig.reload();
    ASSERT_TRUE(rig.array(rig.arrayOf(0)).broken);
    // The survivors still hold the whole array: a rebuild afterwards recovers it.
    Rebuild again(rig.context(), rig.arrayOf(0));
    rig.view.ended = false;
    ASSERT_TRUE(again.initialise());
    ASSERT_TRUE(again.addDisk(4));
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    again.start();
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_TRUE(again.succeeded());
    rig.reload();
    EXPECT_EQ(RebuildRig::firstDifference(rig.readArray(rig.arrayOf(0), 0, cap),
                                          RebuildRig::seeded(kSeed, 0, cap)),
              "");
}

} // namespace
} // namespace kov::test
