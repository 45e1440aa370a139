// Copies cut short by what the operator did not ask for, every engine: the machine lost in
// the middle of the copy (a killed daemon: every request fails from then on), the driver that
// does not re-read the disks within the bound, and a stop whose undo cannot be written. Each
// must end as failed, say so once and keep the journal that the resume needs.
#include "raid/copy/CutShortTexts.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/Rebuild.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/copy/StripeSplit.h"
#include "raid/copy/Synchronize.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/CreateOperation.h"
#include "tests/rebuild/RebuildRig.h"
#include "tests/support/MemoryJournal.h"

#include <functional>
#include <span>

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 0x5EED;

// Sets the machine up as a test wants it, right before START.
using BeforeStart = std::function<void()>;
using StartEngine =
    std::function<std::unique_ptr<CopyDialog>(RebuildRig&, EngineContext, const BeforeStart&)>;

// One engine on the rig's machine, with its data in place: how to make it and start it (START
// answered Yes), and the first transfer at which the machine is to be lost.
struct EngineCase {
    const char* name;
    StartEngine start;
    int losePort;          // a write to this port...
    std::uint32_t loseLba; // ... at this sector loses the machine
};
void PrintTo(const EngineCase& c, std::ostream* os) {
    *os << c.name;
}

// The creation page's request for `type` from the disk on port 0 onto the disks of `others`.
CreateRequest pageRequest(RebuildRig& rig, std::uint32_t type, std::vector<int> others,
                          std::uint32_t block) {
    EXPECT_TRUE(rig.m().fillDisk(RebuildRig::at(0), kSeed).ok);
    rig.inventory->refreshController(0, false);
    SingleDiskTable table;
    EXPECT_TRUE(CollectSingleDisks(*rig.inventory, table));
    for (auto& e : table.entries) {
        if (e.disk == 0)
            e.role = kRoleSource;
        for (int p : others)
            if (e.disk == p * 4)
                e.role = kRoleDestination;
    }
    CreateRequest request =
        BuildCreateRequest(*rig.inventory, table, type, block, ChooseSetId(*rig.inventory, type));
    EXPECT_TRUE(PrepareCreateRequest(*rig.inventory, request));
    EXPECT_TRUE(CheckSourceFits(*rig.inventory, request));
    return request;
}

// START, answered Yes, once `beforeStart` has set the machine up.
std::unique_ptr<CopyDialog> confirmStart(std::unique_ptr<CopyDialog> engine, RebuildRig& rig,
                                         const BeforeStart& beforeStart) {
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    if (beforeStart)
        beforeStart();
    engine->start();
    return engine;
}

// A creation page's engine from the disk on port 0 onto port 1.
template <class Engine>
std::unique_ptr<CopyDialog> startFromPage(RebuildRig& rig, EngineContext context,
                                          const BeforeStart& beforeStart, std::uint32_t type,
                                          std::uint32_t block) {
    static CreateRequest request; // the page's, which outlives its dialog
    request = pageRequest(rig, type, {1}, block);
    auto engine = std::make_unique<Engine>(context, request);
    EXPECT_TRUE(engine->initDialog());
    return confirmStart(std::move(engine), rig, beforeStart);
}

std::unique_ptr<CopyDialog> startDuplicate(RebuildRig& rig, EngineContext context,
                                           const BeforeStart& beforeStart = {}) {
    return startFromPage<MirrorDuplicate>(rig, context, beforeStart, kTypeRaid1, 0);
}

std::unique_ptr<CopyDialog> startSplit(RebuildRig& rig, EngineContext context,
                                       const BeforeStart& beforeStart) {
    return startFromPage<StripeSplit>(rig, context, beforeStart, kTypeRaid0, 32);
}

// An array of `type` on `ports`, filled, the member on `lost` replaced by a blank disk, and
// its rebuild onto that disk.
StartEngine startRebuild(std::uint32_t type, std::vector<int> ports, int lost) {
    return [=](RebuildRig& rig, EngineContext context,
               const BeforeStart& beforeStart) -> std::unique_ptr<CopyDialog> {
        const int a = rig.create(type, ports);
        EXPECT_GE(a, 0);
        rig.fillArray(a, kSeed);
        rig.replaceWithBlank(lost);
        auto engine =
            std::make_unique<Rebuild>(context, rig.arrayOf(ports[0] == lost ? ports[1] : ports[0]));
        EXPECT_TRUE(engine->initialise());
        EXPECT_TRUE(engine->addDisk(static_cast<std::uint8_t>(lost * 4)));
        return confirmStart(std::move(engine), rig, beforeStart);
    };
}

// A mirror on ports 1 and 2 whose member on port 2 missed writes, synchronised from port 1.
std::unique_ptr<CopyDialog> startSync(RebuildRig& rig, EngineContext context,
                                      const BeforeStart& beforeStart) {
    const int a = rig.create(kTypeRaid1, {1, 2});
    EXPECT_GE(a, 0);
    rig.fillArray(a, kSeed);
    EXPECT_TRUE(rig.m().unplug(RebuildRig::at(2), false).ok);
    EXPECT_TRUE(rig.m().writeArray(0, a, 0, RebuildRig::seeded(kSeed + 1, 0, 100)).ok);
    EXPECT_TRUE(rig.m().plug(RebuildRig::at(2)).ok);
    rig.inventory->mapPhysicalDrive(0);
    rig.inventory->refreshController(0, false);
    const int marked = rig.arrayOf(1);
    EXPECT_TRUE(rig.array(marked).nonSync) << rig.dumpArrays();
    SyncPairs pairs;
    EXPECT_TRUE(PickSyncPairs(*rig.inventory, 0, marked, pairs));
    auto engine = std::make_unique<Synchronize>(context, marked, pairs);
    EXPECT_TRUE(engine->initialise());
    return confirmStart(std::move(engine), rig, beforeStart);
}

const EngineCase kEngines[] = {
    {"Duplicate", startDuplicate, 1, 1024},
    {"Split", startSplit, 1, 63 + 10 * 32},
    {"MirrorRebuild", startRebuild(kTypeRaid1, {1, 2}, 2), 2, 1024},
    // The new disk's half is ports 1 and 3; the first pair copies port 0 onto port 1.
    {"Raid01Rebuild", startRebuild(kTypeRaid01, {0, 1, 2, 3}, 3), 1, 1024},
    {"Raid5Rebuild", startRebuild(kTypeRaid5, {0, 1, 2}, 1), 1, 1024},
    {"Sync", startSync, 2, 1024},
};
// The engines that wait for the driver to re-read their configuration before the copy.
const std::span<const EngineCase> kHandingOff = std::span(kEngines).first(5);

class CutShort : public ::testing::TestWithParam<EngineCase> {
protected:
    EngineContext context() {
        EngineContext c = rig.context();
        c.journal = &journal;
        return c;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& t : rig.boxes.texts())
            n += t == text ? 1 : 0;
        return n;
    }
    int countStarting(const std::string& head) const {
        int n = 0;
        for (const auto& t : rig.boxes.texts())
            n += t.starts_with(head) ? 1 : 0;
        return n;
    }
    std::string lostText(const char* state = cut_short::kJournalKept) const {
        return FormatText(cut_short::kMachineLost, GateIo::kLost, state);
    }
    bool anySuccess() const { return countStarting(" Congratulations!") > 0; }

    RebuildRig rig;
    MemoryJournal journal;
};

// The machine lost in the middle of the copy, with every prompt answered Ignore: no prompt
// comes, no chunk is counted as done, and the dialog ends once, as failed, journal kept.
TEST_P(CutShort, ALostMachineEndsTheCopyAsFailedAndKeepsTheJournal) {
    rig.boxes.setDefaultAnswer(MsgAnswer::Ignore);
    rig.gate.loseAt(0x61, GetParam().losePort, GetParam().loseLba);
    auto engine = GetParam().start(rig, context(), {});
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_FALSE(engine->succeeded());
    EXPECT_EQ(count(lostText()), 1) << ::testing::PrintToString(rig.boxes.texts());
    EXPECT_EQ(count(kCopyFailurePrompt), 0);
    EXPECT_EQ(count(kCopyNotFinished), 0);
    EXPECT_EQ(count(split::kMoveFailed), 0);
    EXPECT_FALSE(anySuccess());
    ASSERT_TRUE(journal.journal());
    EXPECT_LE(journal.journal()->position, GetParam().loseLba);
    EXPECT_LT(engine->job()->doneSectors, engine->job()->totalSectors);
    engine.reset();
    EXPECT_EQ(rig.boxes.count(), rig.boxes.texts().size()); // nothing more at destruction
}

INSTANTIATE_TEST_SUITE_P(Engines, CutShort, ::testing::ValuesIn(kEngines),
                         [](const auto& c) { return std::string(c.param.name); });

class CutShortWait : public CutShort {};

// The machine lost while the driver re-reads the new configuration: the wait ends at once.
TEST_P(CutShortWait, ALostMachineEndsTheWaitForTheDriver) {
    auto engine = GetParam().start(rig, context(), [&] { rig.machine.useManualRefresh(); });
    ASSERT_FALSE(rig.loop.runUntil([&] { return rig.view.ended; }, std::chrono::seconds(3)));
    rig.gate.loseNow();
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_FALSE(engine->succeeded());
    EXPECT_EQ(count(lostText()), 1) << ::testing::PrintToString(rig.boxes.texts());
    ASSERT_TRUE(journal.journal());
    EXPECT_EQ(journal.journal()->position, 0u);
}

// The driver never re-reads: the wait ends at the bound, with the journal kept (the disks
// carry the new configuration).
TEST_P(CutShortWait, TheWaitForTheDriverEndsAtTheBound) {
    EngineContext c = context();
    c.reloadBound = std::chrono::seconds(20);
    auto engine = GetParam().start(rig, c, [&] { rig.machine.useManualRefresh(); });
    ASSERT_FALSE(rig.loop.runUntil([&] { return rig.view.ended; }, std::chrono::seconds(19)));
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_LE(rig.loop.now(), std::chrono::seconds(21));
    EXPECT_FALSE(engine->succeeded());
    EXPECT_EQ(count(FormatText(cut_short::kReloadTimedOut, "20 s", cut_short::kJournalKept)), 1)
        << ::testing::PrintToString(rig.boxes.texts());
    EXPECT_TRUE(journal.journal());
}

INSTANTIATE_TEST_SUITE_P(Engines, CutShortWait,
                         ::testing::ValuesIn(kHandingOff.begin(), kHandingOff.end()),
                         [](const auto& c) { return std::string(c.param.name); });

// --- the undo of a stop -------------------------------------------------------------------

// A rig whose copies keep failing from sector 1000 of one disk on; the prompt's default answer,
// Abort, runs the stop.
struct UndoRig {
    UndoRig() { context.journal = &journal; }
    void failWritesFrom1000(int port) {
        rig.m().addDiskFault(
            emu::DiskFault{0, RebuildRig::at(port), emu::IoKind::Write, 1000, 1, 0});
    }

    RebuildRig rig;
    MemoryJournal journal;
    EngineContext context = rig.context();
};

// The undo cannot be written on the new member's configuration sector: the operator is told,
// the journal stays, and the driver still re-reads what is on the disks.
TEST(StopUndo, AnUndoThatCannotBeWrittenIsReportedAndKeepsTheJournal) {
    struct Case {
        const char* name;
        StartEngine start;
        int target;
        const char* left;
        const char* cancelled;
    };
    const Case cases[] = {
        {"duplicate", startDuplicate, 1, duplicate::kRestoreLeft, duplicate::kCancelled},
        {"rebuild", startRebuild(kTypeRaid1, {1, 2}, 2), 2, text::kRestoreLeft,
         text::kRebuildCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UndoRig u;
        u.failWritesFrom1000(c.target);
        // Once the copy asks what to do, the undo cannot be written on the target's sector.
        const std::uint32_t configLba = u.rig.disk(c.target).configLba;
        bool armed = false;
        u.rig.view.onMessage = [&](const MessageBoxRequest& r) {
            if (r.text == kCopyFailurePrompt && !std::exchange(armed, true))
                u.rig.m().addDiskFault(emu::DiskFault{0, RebuildRig::at(c.target),
                                                      emu::IoKind::Write, configLba, 1, 0});
        };
        auto engine = c.start(u.rig, u.context, {});
        ASSERT_TRUE(u.rig.runToEnd());
        EXPECT_FALSE(engine->succeeded());
        const auto texts = u.rig.boxes.texts();
        const auto restore =
            std::find(texts.begin(), texts.end(), FormatText(cut_short::kRestoreFailed, c.left));
        ASSERT_NE(restore, texts.end()) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.back(), c.cancelled); // the driver re-read the disks after it
        EXPECT_TRUE(u.journal.journal());
    }
}

// The undo of a stop written in full: the journal goes, and only then.
TEST(StopUndo, AnUndoWrittenInFullRemovesTheJournal) {
    UndoRig u;
    u.failWritesFrom1000(1);
    auto engine = startDuplicate(u.rig, u.context);
    ASSERT_TRUE(u.rig.runToEnd());
    EXPECT_EQ(u.rig.boxes.texts().back(), duplicate::kCancelled);
    EXPECT_FALSE(u.journal.journal());
    EXPECT_EQ(u.journal.removals, 1);
    for (int p : {0, 1})
        EXPECT_EQ(u.rig.readDisk(p, u.rig.disk(p).configLba, 1), std::vector<std::uint8_t>(512, 0));
}

// The machine lost while the stop puts the disks back: the undo is not taken for done.
TEST(StopUndo, AMachineLostDuringTheUndoKeepsTheJournal) {
    UndoRig u;
    u.failWritesFrom1000(1);
    u.rig.gate.loseAt(0x61, 0, u.rig.disk(0).configLba); // the first sector the undo writes
    auto engine = startDuplicate(u.rig, u.context);
    ASSERT_TRUE(u.rig.runToEnd());
    EXPECT_EQ(u.rig.boxes.texts().back(),
              FormatText(cut_short::kMachineLost, GateIo::kLost, cut_short::kJournalKept));
    EXPECT_TRUE(u.journal.journal());
    EXPECT_FALSE(engine->succeeded());
}

// The target pulled during the duplicate and the copy's failure answered Abort at once: the
// stop cannot clear the target's sector, which then comes back with the mirror's. The stop
// says so and keeps the journal instead of reporting a plain cancel.
TEST(StopUndo, ATargetPulledDuringTheCopyIsNotTakenForPutBack) {
    UndoRig u;
    std::atomic<bool> pulled{false};
    u.rig.gate.holdAt(0x61, 1, 1024, [&] {
        if (!pulled.exchange(true)) {
            EXPECT_TRUE(u.rig.m().unplug(RebuildRig::at(1), false).ok);
        }
        return true;
    });
    auto engine = startDuplicate(u.rig, u.context);
    ASSERT_TRUE(u.rig.runToEnd());
    EXPECT_FALSE(engine->succeeded());
    EXPECT_TRUE(u.rig.shown(FormatText(cut_short::kRestoreFailed, duplicate::kRestoreLeft)))
        << ::testing::PrintToString(u.rig.boxes.texts());
    EXPECT_TRUE(u.journal.journal());
    ASSERT_TRUE(u.rig.m().plug(RebuildRig::at(1)).ok);
    EXPECT_EQ(u.rig.readDisk(0, u.rig.disk(0).configLba, 1), std::vector<std::uint8_t>(512, 0));
    EXPECT_NE(u.rig.readDisk(1, u.rig.disk(1).configLba, 1), std::vector<std::uint8_t>(512, 0));
}

} // namespace
} // namespace kov::test
