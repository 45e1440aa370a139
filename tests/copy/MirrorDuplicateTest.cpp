// The mirror duplicate end to end on the emulator: the data is checked by content.
#include "raid/copy/MirrorDuplicate.h"
#include "emulator/MachineConfig.h"
#include "library/ConfigSectorCodec.h"
#include "library/SectorIo.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/CreateArray.h"
#include "tests/copy/CopyTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace kov::test {
namespace {

using namespace duplicate;

constexpr std::uint64_t kSourceSeed = 11;
constexpr std::uint64_t kTargetSeed = 22;

// An R2 controller with one disk per port of the given sizes.
std::string machineWithDisks(std::vector<std::uint64_t> sizes) {
    emu::MachineConfig config;
    emu::ControllerConfig c;
    c.slot = 0;
    c.family = 2;
    c.instance = 1;
    for (std::size_t p = 0; p < 4; ++p) {
        emu::PortConfig port;
        if (p < sizes.size()) {
            emu::DiskConfig d;
            d.image = "disk" + std::to_string(p) + ".img";
            d.sectors = sizes[p];
            d.serial = "EMUCOPY00000000" + std::to_string(p);
            port.disk = d;
        }
        c.ports.push_back(port);
    }
    config.controllers.push_back(c);
    return emu::writeMachineConfig(config);
}

class CountingPage final : public CreatePageHooks {
public:
    void ResetCreatePage() override { ++resets; }
    int resets = 0;
};

struct DuplicateRun {
    explicit DuplicateRun(const std::string& preset = "r2-small", int sourcePort = 0,
                          int targetPort = 1)
        : rig(preset) {
        rig.machine.machine().fillDisk(rig.disk(sourcePort), kSourceSeed);
        rig.machine.machine().fillDisk(rig.disk(targetPort), kTargetSeed);
        rig.inventory->refreshController(0, false);
        request.controller = 0;
        request.type = kTypeRaid1;
        request.setId = ChooseSetId(*rig.inventory, kTypeRaid1);
        request.blockSize = 0;
        request.memberCount = 2;
        request.members = {static_cast<std::uint8_t>(sourcePort * 4),
                           static_cast<std::uint8_t>(targetPort * 4), 0xFF, 0xFF};
        ComputeCapacity(*rig.inventory, request);
        fits = CheckSourceFits(*rig.inventory, request);
        EngineContext context = rig.context();
        context.createPage = &page;
        engine = std::make_unique<MirrorDuplicate>(context, request);
    }

    // START answered Yes, then the window thread until the dialog ended; the engine is
    // destroyed afterwards as the dialog would be.
    bool runConfirmed() {
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        if (!engine->initDialog())
            return false;
        engine->start();
        const bool ended = rig.runToEnd();
        engine.reset();
        return ended;
    }

    // START answered Yes, the worker held at the write of the first chunk (sector 0 of the
    // target) until a stop has begun; true once it is held.
    bool startHeldAtTheFirstWrite() {
        MirrorDuplicate* held = engine.get();
        rig.gate.holdAt(0x61, 1, 0, [held] { return held->job()->running == 0; });
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        if (!engine->initDialog())
            return false;
        engine->start();
        return rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1));
    }

    std::vector<int> progress() { return rig.view.progress[kProgressBar]; }

    CopyRig rig;
    CountingPage page;
    CreateRequest request;
    bool fits = false;
    std::unique_ptr<MirrorDuplicate> engine;
};

void expectSingleDisk(CopyRig& rig, int port) {
    EXPECT_EQ(rig.configSector(port), std::vector<std::uint8_t>(512, 0)) << "port " << port;
}

// Sector 0 of the disk is a fresh boot sector: no partitions, the position's signature.
void expectFreshBootSector(CopyRig& rig, int port) {
    const auto sector = rig.readDisk(port, 0, 1);
    EXPECT_EQ(loadLe32(sector.data() + 440), diskSignatureFor(static_cast<std::uint8_t>(port), 0));
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    EXPECT_TRUE(
        std::all_of(sector.begin() + 446, sector.begin() + 510, [](auto b) { return b == 0; }));
}

struct SizeCase {
    const char* name;
    std::uint64_t source;
    std::uint64_t target;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class DuplicateSizes : public ::testing::TestWithParam<SizeCase> {};

// The target equals the source over the copied range; the last 16 sectors of the range and
// everything after it keep the target's own data; both disks carry the RAID 1 sector.
TEST_P(DuplicateSizes, CopiesAllButTheLastSixteenSectorsAndDeclaresTheMirror) {
    const SizeCase& c = GetParam();
    DuplicateRun run(machineWithDisks({c.source, c.target}));
    ASSERT_TRUE(run.fits);
    const std::uint32_t total = static_cast<std::uint32_t>(std::min(c.source, c.target));
    EXPECT_EQ(run.request.dataSize, total);
    ASSERT_TRUE(run.runConfirmed());

    auto& rig = run.rig;
    EXPECT_TRUE(rig.shown(kSucceeded));
    const std::uint32_t copied = total - 16;
    EXPECT_EQ(rig.readDisk(1, 0, copied), CopyRig::seeded(kSourceSeed, 0, copied));
    // Sector `copied` is the target's configuration sector when the target sets the size.
    EXPECT_EQ(rig.readDisk(1, copied + 1, 15), CopyRig::seeded(kTargetSeed, copied + 1, 15));

    // Both members carry the same RAID 1 sector apart from memberPort.
    const std::uint32_t created = rig.clock.nowSeconds();
    for (int port : {0, 1}) {
        const auto bytes = rig.configSector(port);
        const RaidConfigSector s =
            parseConfigSector(std::span<const std::uint8_t, 512>(bytes.data(), 512));
        EXPECT_EQ(std::uint32_t{s.descriptor}, 0x32120010u);
        EXPECT_EQ(std::uint32_t{s.magic}, kConfigMagic);
        EXPECT_EQ(std::uint32_t{s.blockSize}, 0u);
        EXPECT_EQ(std::uint32_t{s.created}, created);
        EXPECT_STREQ(s.name.data(), "KovRaid1_SET0");
        EXPECT_EQ(s.memberPort, port + 1);
        EXPECT_EQ(s.setId, 0x30);
        EXPECT_EQ(std::uint32_t{s.capacity}, run.request.capacity);
        EXPECT_EQ(std::uint32_t{s.magic2}, kConfigMagic2);
    }
    const auto status = rig.machine.machine().status();
    ASSERT_EQ(status.controllers[0].arrays.size(), 1u);

    // The bar moves under the cap and reaches the end only with the success.
    const auto bar = run.progress();
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.back(), kProgressRange);
    EXPECT_TRUE(std::all_of(bar.begin(), bar.end() - 1, [](int p) { return p <= 980; }));
    const auto& label = rig.view.texts[kProgressLabel];
    ASSERT_GE(label.size(), 2u);
    EXPECT_EQ(label.back(), "Disk Copy Remaining Capacity =   0.00 GB");
    EXPECT_EQ(rig.view.buttons[kStartButton], false);
}

INSTANTIATE_TEST_SUITE_P(Copy, DuplicateSizes,
                         ::testing::Values(SizeCase{"LargerTarget", 4000, 5000},
                                           // 2000 sectors: chunks of 128 x 15 and a last one of 64
                                           SizeCase{"ShortLastChunk", 2000, 2100},
                                           // 16 + 128 x 10: the copy ends after its last full chunk
                                           SizeCase{"ExactChunks", 1296, 1296},
                                           SizeCase{"TargetTenSmaller", 4010, 4000},
                                           SizeCase{"TargetSixteenSmaller", 4016, 4000}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MirrorDuplicate, TargetSeventeenSmallerIsRefusedBeforeTheDialog) {
    DuplicateRun run(machineWithDisks({4017, 4000}));
    EXPECT_FALSE(run.fits);
}

TEST(MirrorDuplicate, ShowsBothDisksAndTheOpeningText) {
    DuplicateRun run;
    ASSERT_TRUE(run.engine->initDialog());
    auto& texts = run.rig.view.texts;
    ASSERT_EQ(texts[kSourceEdit].size(), 1u);
    EXPECT_NE(texts[kSourceEdit][0].find("  (SATA-1)"), std::string::npos);
    EXPECT_NE(texts[kTargetEdit][0].find("  (SATA-2)"), std::string::npos);
}

TEST(MirrorDuplicate, AnswerNoLeavesBothDisksAndResetsThePage) {
    DuplicateRun run;
    run.rig.boxes.queueAnswer(MsgAnswer::No);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    EXPECT_TRUE(run.rig.view.ended);
    EXPECT_EQ(run.page.resets, 1);
    run.engine.reset();
    EXPECT_EQ(run.rig.readDisk(0, 0, 4000), CopyRig::seeded(kSourceSeed, 0, 4000));
    EXPECT_EQ(run.rig.readDisk(1, 0, 5000), CopyRig::seeded(kTargetSeed, 0, 5000));
}

TEST(MirrorDuplicate, JobCreationFailureEndsTheDialog) {
    DuplicateRun run;
    EngineContext context = run.rig.context();
    context.makeJob = [] {
        return std::unique_ptr<CopyJob>();
    };
    MirrorDuplicate engine(context, run.request);
    EXPECT_FALSE(engine.initDialog());
    EXPECT_TRUE(run.rig.view.ended);
    EXPECT_EQ(run.rig.boxTexts(), std::vector<std::string>{kJobFailed});
}

TEST(MirrorDuplicate, RefreshRefusedBeforeTheCopyClearsBothSectors) {
    DuplicateRun run;
    run.rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice});
    ASSERT_TRUE(run.runConfirmed());
    EXPECT_TRUE(run.rig.shown(kRefreshBeforeFailed));
    expectSingleDisk(run.rig, 0);
    expectSingleDisk(run.rig, 1);
    EXPECT_EQ(run.rig.readDisk(1, 0, 64), CopyRig::seeded(kTargetSeed, 0, 64));
    EXPECT_EQ(run.rig.inventory->controllers[0].disks[4].hasConfig, 0);
}

// A stop (or close) while the driver still re-reads the mirror's sectors waits for that
// reload, then clears both disks and refreshes again: the driver ends with two single disks.
TEST(MirrorDuplicate, StopWhileTheReloadIsPendingRestoresOnceItIsOver) {
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "close" : "stop");
        DuplicateRun run;
        run.rig.machine.useManualRefresh();
        run.rig.boxes.queueAnswer(MsgAnswer::Yes);
        ASSERT_TRUE(run.engine->initDialog());
        run.engine->start();
        EXPECT_FALSE(
            run.rig.loop.runUntil([&] { return run.rig.view.ended; }, std::chrono::seconds(30)));
        EXPECT_TRUE(run.rig.loop.timerActive(*run.engine, kWaitTimer));
        EXPECT_FALSE(run.engine->reloadFlag());
        if (byClose)
            run.engine->close();
        else
            run.engine->stop();
        EXPECT_FALSE(
            run.rig.loop.runUntil([&] { return run.rig.view.ended; }, std::chrono::seconds(5)));
        EXPECT_NE(run.rig.configSector(1), std::vector<std::uint8_t>(512, 0)); // not yet

        // The driver took up the mirror; the stop then clears it and refreshes again.
        run.rig.machine.completeRefreshes();
        ASSERT_TRUE(run.rig.loop.runUntil(
            [&] { return run.rig.machine.machine().refreshPending(0); }, std::chrono::seconds(5)));
        run.rig.machine.completeRefreshes();
        ASSERT_TRUE(run.rig.runToEnd());
        EXPECT_TRUE(run.rig.shown(kCancelled));
        EXPECT_FALSE(run.rig.shown(kRefreshRestoreFailed));
        run.engine.reset();
        expectSingleDisk(run.rig, 0);
        expectSingleDisk(run.rig, 1);
        expectFreshBootSector(run.rig, 1);
        EXPECT_EQ(run.rig.readDisk(0, 0, 64), CopyRig::seeded(kSourceSeed, 0, 64));
        // Without a restart, the driver presents no array any more.
        run.rig.inventory->refreshController(0, false);
        EXPECT_EQ(run.rig.inventory->controllers[0].arrayCount, 0);
    }
}

TEST(MirrorDuplicate, BufferAllocationFailureKeepsTheDialogUntilClosedThenRestores) {
    DuplicateRun run;
    run.rig.allocator.failSize(kChunkBytes);
    run.rig.boxes.queueAnswer(MsgAnswer::Yes);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    ASSERT_TRUE(
        run.rig.loop.runUntil([&] { return run.rig.shown(kAllocFailed); }, std::chrono::hours(1)));
    EXPECT_FALSE(run.rig.view.ended);
    const auto shown = run.rig.boxes.shown();
    EXPECT_EQ(shown.back().caption, "Error");
    EXPECT_EQ(shown.back().owner, nullptr);
    run.engine->close();
    run.engine.reset();
    expectSingleDisk(run.rig, 0);
    expectSingleDisk(run.rig, 1);
    expectFreshBootSector(run.rig, 1);
    EXPECT_FALSE(run.rig.shown(kCancelled)); // the close ends the wait for the reload
}

TEST(MirrorDuplicate, RefreshRefusedAfterAStopLeavesTheDisksRestored) {
    DuplicateRun run;
    run.rig.machine.machine().addDiskFault({0, run.rig.disk(0), emu::IoKind::Read, 300, 1, 0});
    run.rig.boxes.queueAnswer(MsgAnswer::Yes);
    run.rig.boxes.queueAnswer(MsgAnswer::Abort);
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->start();
    ASSERT_TRUE(
        run.rig.loop.runUntil([&] { return run.rig.view.texts[kProgressLabel].size() > 0; }));
    run.rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice});
    ASSERT_TRUE(run.rig.runToEnd());
    run.engine.reset();
    EXPECT_TRUE(run.rig.shown(kRefreshRestoreFailed));
    EXPECT_FALSE(run.rig.shown(kCancelled));
    expectSingleDisk(run.rig, 0);
    expectSingleDisk(run.rig, 1);
}

// --- chunk faults ------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    emu::IoKind kind;    // read faults on the source, write faults on the target
    std::uint32_t times; // 0: persistent
    std::vector<MsgAnswer> answers;
    std::size_t prompts; // copy error prompts expected
    bool succeeds;
    bool chunkSkipped; // the faulty chunk of the target keeps its old data
};
// Readable, stable test names in the CTest listing.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class DuplicateFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DuplicateFaults, RetriesPromptsAndAnswers) {
    const FaultCase& c = GetParam();
    DuplicateRun run;
    auto& rig = run.rig;
    const emu::DiskAddress where = c.kind == emu::IoKind::Read ? rig.disk(0) : rig.disk(1);
    rig.machine.machine().addDiskFault({0, where, c.kind, 300, 1, c.times});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    for (MsgAnswer a : c.answers)
        rig.boxes.queueAnswer(a);
    ASSERT_TRUE(run.runConfirmed());

    std::size_t prompts = 0;
    for (const auto& box : rig.boxes.shown()) {
        if (box.text != kCopyFailurePrompt)
            continue;
        ++prompts;
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.buttons, MsgButtons::AbortRetryIgnore);
        EXPECT_EQ(box.icon, MsgIcon::Exclamation);
        EXPECT_EQ(box.owner, nullptr);
    }
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(rig.shown(kSucceeded), c.succeeds);

    if (c.succeeds) {
        const std::uint32_t copied = 4000 - 16;
        auto expected = CopyRig::seeded(kSourceSeed, 0, copied);
        if (c.chunkSkipped) {
            // Ignore leaves the chunk 256..383 of the target as it was.
            const auto old = CopyRig::seeded(kTargetSeed, 256, 128);
            std::copy(old.begin(), old.end(), expected.begin() + 256 * 512);
        }
        EXPECT_EQ(rig.readDisk(1, 0, copied), expected);
    } else {
        // Abort: the stop routine put both disks back and stamped the target.
        EXPECT_TRUE(rig.shown(kCancelled));
        expectSingleDisk(rig, 0);
        expectSingleDisk(rig, 1);
        expectFreshBootSector(rig, 1);
        EXPECT_EQ(rig.readDisk(0, 0, 4000 - 16), CopyRig::seeded(kSourceSeed, 0, 4000 - 16));
        const auto bar = run.progress();
        EXPECT_TRUE(std::none_of(bar.begin(), bar.end(), [](int p) { return p > 980; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chunk, DuplicateFaults,
    ::testing::Values(
        FaultCase{"ReadTransientWithinTen", emu::IoKind::Read, 10, {}, 0, true, false},
        FaultCase{
            "ReadElevenTimesRetry", emu::IoKind::Read, 11, {MsgAnswer::Retry}, 1, true, false},
        // Retry restores the whole budget: 11 + 11 failures need exactly two prompts.
        FaultCase{"ReadTwentyTwoTimesRetryRetry",
                  emu::IoKind::Read,
                  22,
                  {MsgAnswer::Retry, MsgAnswer::Retry},
                  2,
                  true,
                  false},
        FaultCase{"WriteTransientWithinTwenty", emu::IoKind::Write, 20, {}, 0, true, false},
        FaultCase{
            "WriteTwentyOneTimesRetry", emu::IoKind::Write, 21, {MsgAnswer::Retry}, 1, true, false},
        FaultCase{"ReadPersistentIgnore", emu::IoKind::Read, 0, {MsgAnswer::Ignore}, 1, true, true},
        FaultCase{"WritePersistentRetryThenIgnore",
                  emu::IoKind::Write,
                  0,
                  {MsgAnswer::Retry, MsgAnswer::Ignore},
                  2,
                  true,
                  true},
        FaultCase{"ReadPersistentAbort", emu::IoKind::Read, 0, {MsgAnswer::Abort}, 1, false, false},
        FaultCase{
            "WritePersistentAbort", emu::IoKind::Write, 0, {MsgAnswer::Abort}, 1, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

// --- stopping ----------------------------------------------------------------------------

// Closed while a chunk is in flight: the worker finishes that chunk and leaves; only then are
// the sectors cleared and the target stamped, so the stamp is not overwritten.
TEST(MirrorDuplicate, CloseDuringTheCopyRestoresBothDisksAfterTheWorkerLeft) {
    DuplicateRun run;
    auto& rig = run.rig;
    ASSERT_TRUE(run.startHeldAtTheFirstWrite());
    run.engine->close();
    EXPECT_TRUE(rig.view.ended);
    run.engine.reset();
    expectSingleDisk(rig, 0);
    expectSingleDisk(rig, 1);
    expectFreshBootSector(rig, 1);
    EXPECT_FALSE(rig.shown(kSucceeded));
    EXPECT_FALSE(rig.shown(kCancelled));
    EXPECT_EQ(rig.readDisk(0, 0, 4000 - 16), CopyRig::seeded(kSourceSeed, 0, 4000 - 16));
}

// A disk that another program uses: said before anything is written, and the page is reset
// as after No.
TEST(MirrorDuplicate, ADiskAnotherProgramUsesStopsItBeforeAnyWrite) {
    DuplicateRun run;
    auto otherProgram = run.rig.machine.newClient();
    const std::string drive(run.rig.inventory->controllers[0].physicalDrivePath.data());
    ASSERT_EQ(otherProgram->openClaim(drive, std::array{DiskPosition{1, 0}}).refusal,
              ClaimRefusal::None);
    ASSERT_TRUE(run.runConfirmed());
    EXPECT_EQ(run.rig.boxTexts().back(),
              "Disk 2 (KOV KD-2M) is in use by another program.\nNothing has been written. Try "
              "again when that program has finished.");
    EXPECT_EQ(run.page.resets, 1);
    EXPECT_EQ(run.rig.readDisk(0, 0, 4000), CopyRig::seeded(kSourceSeed, 0, 4000));
    EXPECT_EQ(run.rig.readDisk(1, 0, 5000), CopyRig::seeded(kTargetSeed, 0, 5000));
}

// From its first write to the end of its restore the duplicate holds both disks: another
// program cannot claim them until the dialog has ended.
TEST(MirrorDuplicate, ItsDisksStayHeldUntilTheRestoreIsDone) {
    DuplicateRun run;
    auto& rig = run.rig;
    ASSERT_TRUE(run.startHeldAtTheFirstWrite());
    auto otherProgram = rig.machine.newClient();
    const std::string drive(rig.inventory->controllers[0].physicalDrivePath.data());
    for (const DiskPosition disk : {DiskPosition{0, 0}, DiskPosition{1, 0}})
        EXPECT_EQ(otherProgram->openClaim(drive, std::array{disk}).refusal, ClaimRefusal::InUse);
    run.engine->close();
    ASSERT_TRUE(rig.view.ended);
    expectSingleDisk(rig, 1);
    EXPECT_EQ(
        otherProgram->openClaim(drive, std::array{DiskPosition{0, 0}, DiskPosition{1, 0}}).refusal,
        ClaimRefusal::None);
}

TEST(MirrorDuplicate, StopBeforeStartOnlyEndsTheDialog) {
    DuplicateRun run;
    ASSERT_TRUE(run.engine->initDialog());
    run.engine->stop();
    EXPECT_TRUE(run.rig.view.ended);
    run.engine.reset();
    EXPECT_EQ(run.rig.readDisk(1, 0, 1), CopyRig::seeded(kTargetSeed, 0, 1));
}

// The target leaves while START's question is open: nothing is written to either disk.
TEST(MirrorDuplicateStart, DisksThatChangedUnderTheQuestionAreLeftAlone) {
    DuplicateRun run;
    CopyRig& rig = run.rig;
    rig.pullWhileShowing(kConfirm, 1);
    ASSERT_TRUE(run.runConfirmed());
    EXPECT_TRUE(rig.shown(kTargetsChanged));
    EXPECT_FALSE(rig.shown(kSucceeded));
    EXPECT_EQ(run.page.resets, 1);
    rig.expectSeededStill(0, kSourceSeed);
    rig.expectSeededStill(1, kTargetSeed);
}

// A duplicate on the second controller while the first is the selected one, as a copy resumed
// at start-up runs: the hand-off's reload re-reads the controller the duplicate changed.
TEST(MirrorDuplicateHandOff, ReloadsTheControllerItChanged) {
    CopyRig rig("mixed"); // controller 1: an R2 with four disks
    RaidInventory& inventory = *rig.inventory;
    inventory.selectedController = 1;
    CreateRequest request;
    request.controller = 1;
    request.type = kTypeRaid1;
    request.setId = ChooseSetId(inventory, kTypeRaid1);
    request.blockSize = 0;
    request.memberCount = 2;
    request.members = {0, 4, 0xFF, 0xFF};
    ComputeCapacity(inventory, request);
    ASSERT_TRUE(CheckSourceFits(inventory, request));
    inventory.selectedController = 0;

    MirrorDuplicate engine(rig.context(), request);
    ASSERT_TRUE(engine.initDialog());
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(engine.succeeded());
    const ControllerRecord& changed = inventory.controllers[1];
    EXPECT_EQ(changed.reloadPending, 0);
    EXPECT_EQ(changed.arrayCount, 1);
    EXPECT_EQ(changed.arrays[0].setId, 0x30);
    EXPECT_EQ(inventory.controllers[0].arrayCount, 0);
}

} // namespace
} // namespace kov::test
