// The non-sync scan, the choice of pairs, clearing the mark and the synchronisation copy, on
// arrays made non-sync the way the driver does it: a member pulled and plugged in again.
#include "raid/copy/Synchronize.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/pages/ConfirmedTargets.h"
#include "tests/rebuild/RebuildRig.h"

namespace kov::test {
namespace {

// Seeds of the two test patterns: kOld fills the array before the pull, kNew is written while a
// member is away. Which of them a sector holds shows which half it came from.
constexpr std::uint64_t kOld = 0x5EED01;
constexpr std::uint64_t kNew = 0x5EED02;

// The array on `ports` filled with kOld; `pulled` is pulled, the array's first
// `newSectors` sectors are rewritten with kNew while it is away, and it is plugged in again.
// Returns the index of the now non-sync array.
int makeNonSync(RebuildRig& rig, std::uint32_t type, std::vector<int> ports, int pulled,
                std::uint32_t& filled) {
    const int a = rig.create(type, ports);
    EXPECT_GE(a, 0);
    filled = rig.fillArray(a, kOld);
    EXPECT_TRUE(rig.m().unplug(RebuildRig::at(pulled), false).ok);
    const std::uint32_t n = std::min<std::uint32_t>(filled, 1000);
    // With 1000 sectors or more filled this makes ten writes, at 0, 100 and so on up to 900. Each
    // block is seeded with its own start sector, so that together they match the single run of
    // 1000 that expectedContents builds.
    for (std::uint32_t lba = 0; lba < n; lba += 100)
        EXPECT_TRUE(rig.m().writeArray(0, a, lba, RebuildRig::seeded(kNew, lba, 100)).ok);
    EXPECT_TRUE(rig.m().plug(RebuildRig::at(pulled)).ok);
    rig.inventory->mapPhysicalDrive(0);
    rig.inventory->refreshController(0, false);
    // Looked up again by port, since the index from create() need not survive the pull and the
    // plug.
    return rig.arrayOf(ports[0]);
}

// What the array must read as after a correct synchronisation: kNew in the first 1000 sectors,
// kOld behind them. `filled` must be at least 1000, as the fresh sectors are copied over the start
// of the old contents.
std::vector<std::uint8_t> expectedContents(std::uint32_t filled) {
    auto bytes = RebuildRig::seeded(kOld, 0, filled);
    const auto fresh = RebuildRig::seeded(kNew, 0, 1000);
    std::copy(fresh.begin(), fresh.end(), bytes.begin());
    return bytes;
}

class CountingPort final : public NonSyncOptionPort {
public:
    void ShowNonSyncOption(int controller, const NonSyncArrays& found) override {
        ++shown;
        lastController = controller;
        last = found;
    }
    int shown = 0;
    int lastController = -1;
    NonSyncArrays last;
};

TEST(NonSyncCheck, FindsTheArrayTheDriverMarked) {
    RebuildRig rig;
    CountingPort port;
    NonSyncArrays found;
    EXPECT_FALSE(CheckNonSync(*rig.inventory, 0, found, &port)); // no array at all
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(rig.array(a).nonSync);
    EXPECT_TRUE(CheckNonSync(*rig.inventory, 0, found, &port));
    // Two scans have run by now, so a count of 1 also proves that the first, which found nothing,
    // did not call the port.
    EXPECT_EQ(port.shown, 1);
    EXPECT_EQ(found.count, 1);
    EXPECT_EQ(found.arrays[0], a);
    EXPECT_EQ(port.last.arrays[0], a);
}

TEST(PickSyncPairs, MarkedMembersBecomeTheSources) {
    RebuildRig rig;
    const int a = rig.create(kTypeRaid01, {0, 1, 2, 3});
    ASSERT_GE(a, 0);
    ControllerRecord& c = rig.ctrl();
    const auto& m = rig.array(a).members;
    // `entries` are positions in the member list, not disk indices. The old marks are wiped first,
    // so a call leaves exactly the given members marked.
    auto mark = [&](std::vector<int> entries) {
        for (const auto& e : m)
            c.disks[e.diskIndex].configNonSync = 0;
        for (int k : entries)
            c.disks[m[static_cast<std::size_t>(k)].diskIndex].configNonSync = 1;
    };
    SyncPairs pairs;
    mark({2, 3});
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    // Sources come first, then targets: with members 2 and 3 marked, m[2] is paired with m[0] and
    // m[3] with m[1].
    EXPECT_EQ(pairs.disks, (std::array<std::uint8_t, 4>{m[2].diskIndex, m[3].diskIndex,
                                                        m[0].diskIndex, m[1].diskIndex}));
    mark({0, 1});
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    EXPECT_EQ(pairs.source(0), m[0].diskIndex);
    EXPECT_EQ(pairs.target(1), m[3].diskIndex);
    mark({1, 2}); // no half carries the mark on both members
    EXPECT_FALSE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    // `pairs` still held the previous pick before this call, so 0xFF in all four places shows that
    // a refused pick empties it rather than leaving the old disks there.
    EXPECT_EQ(pairs.disks, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));

    rig.array(a).type = kTypeRaid1; // read as a mirror: members 0 and 1
    mark({1});
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    EXPECT_EQ(pairs.source(0), m[1].diskIndex);
    EXPECT_EQ(pairs.target(0), m[0].diskIndex);
    EXPECT_EQ(pairs.source(1), 0xFF);
    // The mark on member 1 is still set, so the pick is refused for the type alone: striping
    // without a mirror has no second copy to take data from.
    rig.array(a).type = kTypeRaid0;
    EXPECT_FALSE(PickSyncPairs(*rig.inventory, 0, a, pairs));
}

// `pulled` is one of `ports` and decides the direction of the copy: the half without it stays,
// gets the mark and becomes the source.
struct SyncCase {
    const char* name;
    std::uint32_t type;
    std::vector<int> ports;
    int pulled;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const SyncCase& c, std::ostream* os) {
    *os << c.name;
}

class Synchronise : public ::testing::TestWithParam<SyncCase> {};

TEST_P(Synchronise, CopiesTheMarkedHalfOntoTheOtherAndClearsTheMarks) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, GetParam().type, GetParam().ports, GetParam().pulled, filled);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(rig.array(a).nonSync);
    SyncPairs pairs;
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));

    Synchronize engine(rig.context(), a, pairs);
    ASSERT_TRUE(engine.initialise());
    EXPECT_EQ(rig.view.texts[sync_ctl::kTitle].back(), engine.arrayName() + "  Synchronizing !");
    EXPECT_TRUE(rig.view.buttons[sync_ctl::kCombination1]);
    EXPECT_EQ(rig.view.buttons[sync_ctl::kCombination2], GetParam().type == kTypeRaid01);
    // The answer has to be queued before start(), which puts its question during the call.
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_TRUE(engine.succeeded());
    EXPECT_TRUE(engine.clearRequested());
    EXPECT_TRUE(rig.shown(text::kSyncSucceed));
    for (int k = 0; k < (GetParam().type == kTypeRaid01 ? 2 : 1); ++k) {
        // Dividing by 4 turns a disk index into the port number the rig's helpers take: index 8
        // gives port 2.
        const int s = pairs.source(k) / 4;
        const int t = pairs.target(k) / 4;
        const std::uint32_t room = std::min(rig.roomOf(s), rig.roomOf(t));
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(t, 0, room), rig.readDisk(s, 0, room)),
                  "")
            << "pair " << k;
    }
    // What the option dialog does next.
    EXPECT_TRUE(ClearNonSync(*rig.inventory, 0, a));
    for (int p : GetParam().ports)
        EXPECT_EQ(rig.configOf(p).nonSync, 0) << "port " << p;
    EXPECT_FALSE(rig.array(a).nonSync);
    NonSyncArrays found;
    EXPECT_FALSE(CheckNonSync(*rig.inventory, 0, found, nullptr));
    // The restart and the reload make the last check independent of what the driver and the
    // inventory held in memory. Had the copy run the wrong way, the first 1000 sectors would now
    // read kOld.
    rig.m().restart();
    rig.reload();
    EXPECT_EQ(
        RebuildRig::firstDifference(rig.readArray(rig.arrayOf(GetParam().ports[0]), 0, filled),
                                    expectedContents(filled)),
        "");
}

// The first two cases copy in opposite directions: pulling port 2 makes port 1 the source, pulling
// port 1 makes port 2 the source. In the third, ports 0 and 2 are copied onto the half that lost
// port 1.
INSTANTIATE_TEST_SUITE_P(Cases, Synchronise,
                         ::testing::Values(SyncCase{"Mirror", kTypeRaid1, {1, 2}, 2},
                                           SyncCase{"MirrorFirstPulled", kTypeRaid1, {1, 2}, 1},
                                           SyncCase{"Raid01", kTypeRaid01, {0, 1, 2, 3}, 1}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Both ways out clear the mark by rewriting the sectors without a driver refresh. The next
// pull must mark the array again, or the halves differ behind a "normal" array.
class MarkAfterClearing : public ::testing::TestWithParam<bool> {};

TEST_P(MarkAfterClearing, TheNextPullMarksTheArrayAgain) {
    // True synchronises and then clears the mark; false clears it alone and leaves the halves
    // different.
    const bool synchronise = GetParam();
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    ASSERT_GE(a, 0);
    if (synchronise) {
        SyncPairs pairs;
        ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
        Synchronize engine(rig.context(), a, pairs);
        ASSERT_TRUE(engine.initialise());
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        engine.start();
        ASSERT_TRUE(rig.runToEnd());
        ASSERT_TRUE(engine.succeeded());
    }
    ASSERT_TRUE(ClearNonSync(*rig.inventory, 0, a));
    ASSERT_EQ(rig.configOf(1).nonSync, 0);

    ASSERT_TRUE(rig.m().unplug(RebuildRig::at(2), false).ok);
    EXPECT_EQ(rig.configOf(1).nonSync, 1);
    // Taken from the machine's own status, because the inventory has not been refreshed since the
    // pull and its index may no longer fit.
    const int running = rig.m().status().controllers[0].arrays[0].index;
    // Eight sectors of a third pattern reach only the member still plugged in, so the halves
    // really differ when port 2 returns.
    ASSERT_TRUE(rig.m().writeArray(0, running, 100, RebuildRig::seeded(0x5EED03, 100, 8)).ok);
    ASSERT_TRUE(rig.m().plug(RebuildRig::at(2)).ok);
    rig.inventory->mapPhysicalDrive(0);
    rig.inventory->refreshController(0, false);
    const int again = rig.arrayOf(1);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(rig.array(again).nonSync);
}

INSTANTIATE_TEST_SUITE_P(Ways, MarkAfterClearing, ::testing::Values(false, true),
                         [](const auto& tp) { return tp.param ? "Synchronised" : "Cleared"; });

// Each call exchanges source and target of the pair with that number, counted from 0, in the job
// and on the view alike. `pairs` keeps the original pick throughout, so it is the reference for
// both swaps.
TEST(Synchronise, CombinationSwapsAPairAndSwapsItBack) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    SyncPairs pairs;
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    Synchronize engine(rig.context(), a, pairs);
    ASSERT_TRUE(engine.initialise());
    const std::string source = rig.view.texts[sync_ctl::kSource1].back();
    const std::string target = rig.view.texts[sync_ctl::kTarget1].back();
    EXPECT_NE(source.find("(SATA-2)"), std::string::npos);
    engine.combination(0);
    EXPECT_EQ(engine.job()->sources[0].diskIndex, pairs.target(0));
    EXPECT_EQ(rig.view.texts[sync_ctl::kSource1].back(), target);
    EXPECT_EQ(rig.view.texts[sync_ctl::kTarget1].back(), source);
    engine.combination(0);
    EXPECT_EQ(engine.job()->sources[0].diskIndex, pairs.source(0));
    EXPECT_EQ(rig.view.texts[sync_ctl::kSource1].back(), source);
}

// `answers` start at the question about the warning: No ends there, Yes brings one more
// confirmation. Of the cases below, only Yes given twice sets `clear`.
struct DeclineCase {
    const char* name;
    std::vector<MsgAnswer> answers; // after START's No
    bool clear;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const DeclineCase& c, std::ostream* os) {
    *os << c.name;
}

class SyncDeclined : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(SyncDeclined, AsksWhetherToClearTheWarning) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    SyncPairs pairs;
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    Synchronize engine(rig.context(), a, pairs);
    ASSERT_TRUE(engine.initialise());
    rig.boxes.queueAnswer(MsgAnswer::No);
    for (MsgAnswer answer : GetParam().answers)
        rig.boxes.queueAnswer(answer);
    // Read before start(), so that equality at the end shows the declined run changed nothing in
    // these sectors.
    const auto target = rig.readDisk(pairs.target(0) / 4, 0, 256);
    engine.start();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_FALSE(engine.succeeded());
    EXPECT_EQ(engine.clearRequested(), GetParam().clear);
    EXPECT_EQ(rig.boxes.shown()[1].caption, "Question");
    EXPECT_EQ(rig.boxes.shown()[1].icon, MsgIcon::Question);
    EXPECT_EQ(rig.readDisk(pairs.target(0) / 4, 0, 256), target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncDeclined,
    ::testing::Values(DeclineCase{"KeepWarning", {MsgAnswer::No}, false},
                      DeclineCase{"ClearThenThinkAgain", {MsgAnswer::Yes, MsgAnswer::No}, false},
                      DeclineCase{"Clear", {MsgAnswer::Yes, MsgAnswer::Yes}, true}),
    [](const auto& tp) { return std::string(tp.param.name); });

TEST(Synchronise, StopInTheMiddleLeavesTheConfigurationAlone) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    SyncPairs pairs;
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    const int t = pairs.target(0) / 4;
    // Copies of both sectors as the driver left them. A stopped copy must keep their marks, since
    // the halves may still differ.
    const auto sectors = std::make_pair(rig.configOf(1), rig.configOf(2));
    Synchronize engine(rig.context(), a, pairs);
    ASSERT_TRUE(engine.initialise());
    const CopyJob* job = engine.job();
    // Set before start(), so that the run halts at the target disk before it can finish. The
    // lambda holds a pointer into the engine and so reads the job's state at the moment the gate
    // asks.
    rig.gate.holdAt(0x61, t, 1024, [job] { return job->running == 0; });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.gate.held(); }, std::chrono::hours(1),
                                  std::chrono::seconds(2)));
    engine.stop();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_TRUE(engine.cancelled());
    EXPECT_FALSE(engine.clearRequested());
    EXPECT_TRUE(rig.shown(text::kSyncCancelled));
    EXPECT_EQ(rig.view.progress[sync_ctl::kProgress].back(), 0);
    EXPECT_EQ(rig.configOf(1).nonSync, sectors.first.nonSync);
    EXPECT_EQ(rig.configOf(2).nonSync, sectors.second.nonSync);
}

// Clearing works member by member: a failure on one makes the result false but neither undoes the
// others nor prevents the refresh. A later call can finish the work.
TEST(ClearNonSync, AMemberWhoseSectorCannotBeReadKeepsItsMark) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid01, {0, 1, 2, 3}, 1, filled);
    ASSERT_GE(a, 0);
    // Ports 0 and 2 (the half that stayed) carry the mark.
    ASSERT_NE(rig.configOf(0).nonSync, 0);
    ASSERT_NE(rig.configOf(2).nonSync, 0);
    // The fault covers just the one sector that holds port 2's configuration, so port 0 can still
    // be cleared.
    rig.m().addDiskFault({0, RebuildRig::at(2), emu::IoKind::Read, rig.disk(2).configLba, 1, 0});
    EXPECT_FALSE(ClearNonSync(*rig.inventory, 0, a));
    rig.m().clearDiskFaults();
    EXPECT_EQ(rig.configOf(0).nonSync, 0);
    EXPECT_NE(rig.configOf(2).nonSync, 0);
    EXPECT_TRUE(rig.array(a).nonSync); // refreshed anyway: still marked through port 2
    EXPECT_TRUE(ClearNonSync(*rig.inventory, 0, a));
    EXPECT_FALSE(rig.array(a).nonSync);
}

// One object serves as all four hooks, so their calls land in a single string and the order
// between the pages can be checked.
class HookRecorder final : public CreatePageHooks,
                           public DeletePageHooks,
                           public InfoPageHooks,
                           public MainSheetHooks {
public:
    void ResetCreatePage() override { calls += "create "; }
    void RefreshDeletePage() override { calls += "delete "; }
    void EnableInfoViews() override { calls += "enable "; }
    void ShowPhysicalView() override { calls += "physical "; }
    void CheckNonSync(int controller) override { calls += "check" + std::to_string(controller); }
    std::string calls;
};

TEST(RecheckAfterChange, RedrawsOnlyTheOpenPagesThenChecksAgain) {
    RebuildRig rig;
    HookRecorder hooks;
    rig.inventory->createPage = &hooks;
    rig.inventory->deletePage = &hooks;
    rig.inventory->infoPage = &hooks;
    rig.inventory->mainSheet = &hooks;
    // The create page has its hook installed but is not flagged open here, so "create" must be
    // missing from the recorded calls.
    rig.inventory->deletePageOpen = 1;
    rig.inventory->infoPageOpen = 1;
    RecheckAfterChange(*rig.inventory);
    EXPECT_EQ(hooks.calls, "delete enable physical check0");
}

// A member leaves while START's question is open: the array is no more the one confirmed,
// and nothing is copied.
TEST(Synchronise, AnArrayThatChangedUnderTheQuestionIsLeftAlone) {
    RebuildRig rig;
    std::uint32_t filled = 0;
    const int a = makeNonSync(rig, kTypeRaid1, {1, 2}, 2, filled);
    ASSERT_GE(a, 0);
    SyncPairs pairs;
    ASSERT_TRUE(PickSyncPairs(*rig.inventory, 0, a, pairs));
    const int target = pairs.target(0) / 4;
    const auto before = rig.readDisk(target, 0, 64);
    Synchronize engine(rig.context(), a, pairs);
    ASSERT_TRUE(engine.initialise());
    // Built from the same text and array name as START's question, so the source is pulled while
    // that very box is open. The Yes queued below then confirms an array that has already lost a
    // member.
    rig.pullWhileShowing(FormatText(text::kSyncConfirm, engine.arrayName().c_str()),
                         pairs.source(0) / 4);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    EXPECT_TRUE(rig.view.ended);
    EXPECT_FALSE(engine.succeeded());
    EXPECT_TRUE(rig.shown(kTargetsChanged));
    EXPECT_EQ(rig.readDisk(target, 0, 64), before);
}

} // namespace
} // namespace kov::test
