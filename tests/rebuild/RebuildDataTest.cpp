// Rebuilds on the emulator, checked by content: the new member equals the lost one, the
// driver assembles a healthy array again and its logical contents are unchanged.
#include "raid/copy/Raid5Math.h"
#include "raid/copy/Rebuild.h"
#include "raid/copy/RebuildTexts.h"
#include "tests/rebuild/RebuildRig.h"
#include <algorithm>

namespace kov::test {
namespace {

// Both the fill and the expected contents come from this seed: `fillArray` writes with it and
// `seeded` regenerates the same sectors for comparison, so no test has to keep a copy of the whole
// array.
constexpr std::uint64_t kSeed = 0xC0FFEE;

// Two flags, because a run that never ends and one that ends in failure are different results:
// `succeeded` is read in both cases, and callers assert `ended` first.
struct Outcome {
    bool ended = false;
    bool succeeded = false;
};

// Runs a rebuild of `arrayIndex` onto the disks at `newPorts`, answering Yes.
Outcome runRebuild(RebuildRig& rig, int arrayIndex, const std::vector<int>& newPorts) {
    // The engine lives only inside this helper, so its result is copied into the outcome and the
    // engine is gone before the caller reloads the records.
    Rebuild engine(rig.context(), arrayIndex);
    EXPECT_TRUE(engine.initialise());
    // Disks are addressed by port times four, so port 2 is added as disk 8. They must be chosen
    // before `start`, which works on the selection it finds.
    for (int p : newPorts)
        EXPECT_TRUE(engine.addDisk(static_cast<std::uint8_t>(p * 4))) << rig.dumpArrays();
    // Queued before `start`, because the confirmation is asked during that call.
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    engine.start();
    Outcome o;
    o.ended = rig.runToEnd();
    // On a run that does not end, the messages shown so far are the best clue, so each is reported
    // as a failure of its own.
    if (!o.ended)
        for (const auto& t : rig.boxes.texts())
            ADD_FAILURE() << "shown: " << t;
    o.succeeded = engine.succeeded();
    return o;
}

// The parameter is a member index, not a port: 0 loses the disk on port 1, and 1 loses the disk on
// port 2.
class MirrorRebuild : public ::testing::TestWithParam<int> {};

TEST_P(MirrorRebuild, NewMemberEqualsTheLostOne) {
    RebuildRig rig;
    const int lostPort = GetParam() == 0 ? 1 : 2;
    const int a = rig.create(kTypeRaid1, {1, 2});
    ASSERT_GE(a, 0);
    // The fill has to cover the full capacity, as `cap` is also the length of the raw member
    // comparison; a partial fill would leave the tail untested.
    const std::uint32_t cap = rig.fillArray(a, kSeed);
    ASSERT_EQ(cap, rig.array(a).capacity);
    // Contents and name must be taken before the replacement, which discards what this port held.
    const auto lost = rig.readDisk(lostPort, 0, cap);
    const auto savedName = rig.configOf(1).name;
    rig.replaceWithBlank(lostPort);
    ASSERT_TRUE(rig.array(a).broken);

    const Outcome o = runRebuild(rig, a, {lostPort});
    ASSERT_TRUE(o.ended);
    EXPECT_TRUE(o.succeeded);
    EXPECT_TRUE(rig.shown(text::kRebuildSucceed));
    EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(lostPort, 0, cap), lost), "");
    EXPECT_EQ(rig.view.progress[rebuild_ctl::kProgress].back(), 1000);

    // The array is looked up again by port after the reload, rather than trusting the index from
    // before the rebuild.
    rig.reload();
    const int b = rig.arrayOf(1);
    ASSERT_GE(b, 0);
    EXPECT_FALSE(rig.array(b).broken);
    EXPECT_FALSE(rig.array(b).nonSync);
    EXPECT_EQ(rig.array(b).presentMembers, 2);
    EXPECT_EQ(
        RebuildRig::firstDifference(rig.readArray(b, 0, cap), RebuildRig::seeded(kSeed, 0, cap)),
        "");
    for (int p : {1, 2}) {
        const RaidConfigSector s = rig.configOf(p);
        EXPECT_TRUE(s.valid());
        EXPECT_EQ(s.nonSync, 0);
        EXPECT_EQ(s.memberPort, p + 1);
        EXPECT_EQ(s.name, savedName);
        // Survivor first, then the new member.
        const std::uint32_t first = lostPort == 1 ? 3u : 2u;
        // These are the one-based port numbers that `memberPort` uses too: port 1 counts as 2 and
        // port 2 as 3.
        const std::uint32_t second = lostPort == 1 ? 2u : 3u;
        // Survivor in bits 20 to 23, new member in bits 16 to 19. Losing port 1 gives 0x32320010,
        // losing port 2 gives 0x32230010; both disks must carry the same value.
        EXPECT_EQ(static_cast<std::uint32_t>(s.descriptor),
                  0x32000010u | first << 20 | second << 16);
    }
}

INSTANTIATE_TEST_SUITE_P(EachMember, MirrorRebuild, ::testing::Values(0, 1));

// A RAID 0+1 made by the creation page carries the descriptor 0x44132410: its slots 0..3
// are the disks on ports 0, 2, 1 and 3. Slots 0 and 1 (ports 0, 2) form one stripe, slots 2
// and 3 (ports 1, 3) the other; port 0 mirrors port 1 and port 2 mirrors port 3.
struct Raid01Case {
    const char* name;
    std::vector<int> lost; // ports of the members replaced by blank disks
};
// Readable, stable test names in the CTest listing.
void PrintTo(const Raid01Case& c, std::ostream* os) {
    *os << c.name;
}
// Flipping the lowest bit pairs 0 with 1 and 2 with 3, in both directions.
constexpr int mirrorOf(int port) {
    return port ^ 1;
}

// The cases lose disks from one stripe only, so the other stripe still holds a complete copy to
// rebuild from.
class Raid01Rebuild : public ::testing::TestWithParam<Raid01Case> {};

TEST_P(Raid01Rebuild, BrokenHalfIsRewrittenFromTheSurvivingHalf) {
    RebuildRig rig;
    const int a = rig.create(kTypeRaid01, {0, 1, 2, 3});
    ASSERT_GE(a, 0);
    const std::uint32_t cap = rig.fillArray(a, kSeed);
    // The fill may stop short of the capacity here, but it must pass half of it; the final
    // comparison covers just the sectors that were filled.
    ASSERT_GT(cap, rig.array(a).capacity / 2);
    std::map<int, std::vector<std::uint8_t>> before;
    for (int p = 0; p < 4; ++p)
        before[p] = rig.readDisk(p, 0, rig.roomOf(p));
    for (int p : GetParam().lost)
        rig.replaceWithBlank(p);
    // Finds the lowest port that kept its disk, through which the broken array is looked up. With
    // ports 0 and 2 lost it stops at 1; with 1 and 3 lost it stays at 0.
    int survivor = 0;
    while (std::find(GetParam().lost.begin(), GetParam().lost.end(), survivor) !=
           GetParam().lost.end())
        ++survivor;
    const int broken = rig.arrayOf(survivor);
    ASSERT_GE(broken, 0) << rig.dumpArrays();
    ASSERT_TRUE(rig.array(broken).broken);

    const Outcome o = runRebuild(rig, broken, GetParam().lost);
    ASSERT_TRUE(o.ended);
    ASSERT_TRUE(o.succeeded) << (rig.boxes.texts().empty() ? "" : rig.boxes.texts().back());

    // Every member of the rewritten half holds what it held before, up to its own
    // configuration area.
    for (int p : GetParam().lost) {
        // The two disks of a mirror pair can differ in room, so only the sectors that both can
        // hold are compared.
        const std::uint32_t room = std::min(rig.roomOf(p), rig.roomOf(mirrorOf(p)));
        EXPECT_EQ(RebuildRig::firstDifference(
                      rig.readDisk(p, 0, room),
                      std::vector<std::uint8_t>(before[p].begin(), before[p].begin() + room * 512)),
                  "")
            << "port " << p;
    }
    rig.reload();
    const int b = rig.arrayOf(0);
    ASSERT_GE(b, 0);
    EXPECT_FALSE(rig.array(b).broken) << rig.dumpArrays();
    EXPECT_EQ(rig.array(b).presentMembers, 4);
    EXPECT_EQ(
        RebuildRig::firstDifference(rig.readArray(b, 0, cap), RebuildRig::seeded(kSeed, 0, cap)),
        "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Raid01Rebuild,
                         ::testing::Values(Raid01Case{"Slot0", {0}}, Raid01Case{"Slot1", {2}},
                                           Raid01Case{"Slot2", {1}},
                                           Raid01Case{"Slots0And1", {0, 2}},
                                           Raid01Case{"Slots2And3", {1, 3}}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Members sit on ports 0 to `members` - 1, so `lostSlot` serves as the lost port as well.
struct Raid5Case {
    int members;
    int lostSlot;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const Raid5Case& c, std::ostream* os) {
    *os << c.members << " members, slot " << c.lostSlot << " lost";
}

class Raid5Rebuild : public ::testing::TestWithParam<Raid5Case> {};

TEST_P(Raid5Rebuild, LostMemberIsReconstructed) {
    RebuildRig rig;
    const int n = GetParam().members;
    std::vector<int> ports;
    for (int p = 0; p < n; ++p)
        ports.push_back(p);
    const int a = rig.create(kTypeRaid5, ports);
    ASSERT_GE(a, 0);
    // A copy, not a reference: the log position and set number are still needed after the disk is
    // replaced and the records change.
    const ArrayRecord healthy = rig.array(a);
    const std::uint32_t cap = healthy.capacity;
    ASSERT_EQ(rig.fillArray(a, kSeed), cap);
    // The log start doubles as the length of the member data to compare; the log region behind it
    // is rewritten by the rebuild and checked separately.
    const std::uint32_t logStart = healthy.raid5LogStart;
    const std::uint32_t logLength = healthy.raid5LogLength;
    ASSERT_GT(logLength, 0u);
    const std::uint8_t setNumber = healthy.setId & 0xF;
    const int lostPort = GetParam().lostSlot; // members sit on ports in slot order
    const auto lost = rig.readDisk(lostPort, 0, logStart);
    std::map<int, std::vector<std::uint8_t>> survivors;
    for (int p = 0; p < n; ++p)
        if (p != lostPort)
            survivors[p] = rig.readDisk(p, 0, logStart);
    rig.replaceWithBlank(lostPort);
    // Establishes that replacing the disk left the survivors alone, so a difference found after
    // the rebuild must come from the rebuild.
    for (auto& [p, bytes] : survivors)
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(p, 0, logStart), bytes), "")
            << "survivor on port " << p << " before the rebuild";
    const int broken = rig.arrayOf(lostPort == 0 ? 1 : 0);
    ASSERT_GE(broken, 0);
    ASSERT_TRUE(rig.array(broken).broken);

    // The engine is driven directly instead of through `runRebuild`, because the sectors must be
    // inspected between `start` and the end of the run.
    Rebuild engine(rig.context(), broken);
    ASSERT_TRUE(engine.initialise());
    EXPECT_EQ(engine.disksNeeded(), 1);
    ASSERT_TRUE(engine.addDisk(static_cast<std::uint8_t>(lostPort * 4)));
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    const std::uint32_t t0 = rig.clock.nowSeconds();
    engine.start();
    // Written at START, staggered: the new member carries t + 16, the others t.
    for (int p = 0; p < n; ++p)
        EXPECT_EQ(rig.configOf(p).created, p == lostPort ? t0 + 16 : t0) << "port " << p;
    // Separates the two sets of time stamps. Without this step the final stamp could equal the t0
    // that the survivors already got at the start, and a missing rewrite would go unnoticed.
    rig.clock.advance(std::chrono::seconds(100));
    ASSERT_TRUE(rig.runToEnd());
    ASSERT_TRUE(engine.succeeded());

    EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(lostPort, 0, logStart), lost), "");
    for (auto& [p, bytes] : survivors)
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(p, 0, logStart), bytes), "")
            << "survivor on port " << p << " after the rebuild";
    std::array<std::uint8_t, 512> logSector;
    BuildRaid5LogSector(logSector);
    // Survivors are checked like the new member: the log region and the configuration sector are
    // expected to be rewritten on every disk.
    for (int p = 0; p < n; ++p) {
        const auto log = rig.readDisk(p, logStart, logLength);
        for (std::uint32_t k = 0; k < logLength; ++k)
            EXPECT_TRUE(std::equal(logSector.begin(), logSector.end(), log.begin() + k * 512))
                << "port " << p << " log sector " << k;
        const RaidConfigSector s = rig.configOf(p);
        EXPECT_EQ(s.created, t0 + 100) << "port " << p;
        // The name counts sets from one, while the low four bits of `setId` count from zero: a
        // value of 2 gives "KovRaid5_SET3".
        EXPECT_EQ(std::string(s.name.data()), "KovRaid5_SET" + std::to_string(setNumber + 1));
        EXPECT_EQ(s.raid5LogStart, logStart);
        EXPECT_EQ(s.raid5LogLength, logLength);
        EXPECT_EQ(s.memberPort, p + 1);
        EXPECT_EQ(s.memberCount(), n);
    }
    rig.reload();
    const int b = rig.arrayOf(0);
    ASSERT_GE(b, 0);
    EXPECT_FALSE(rig.array(b).broken);
    EXPECT_EQ(
        RebuildRig::firstDifference(rig.readArray(b, 0, cap), RebuildRig::seeded(kSeed, 0, cap)),
        "");
}

// A RAID 5 made on disks that held data starts with no row consistent; whatever is then
// written through the array must still come back from the survivors when a member is lost.
TEST(Raid5OnUsedDisks, WrittenDataIsReconstructed) {
    // Each disk gets its own seed. Four identical disks would XOR to zero in every row and so be
    // consistent by accident. The fill ends just before the configuration sector.
    RebuildRig rig;
    for (int p = 0; p < 4; ++p)
        ASSERT_TRUE(rig.m().fillDisk(rig.at(p), 0x5EED + p, 0, rig.disk(p).configLba).ok);
    const int a = rig.create(kTypeRaid5, {0, 1, 2, 3});
    ASSERT_GE(a, 0);
    const std::uint32_t cap = rig.array(a).capacity;
    // The whole capacity is written, so the final comparison never touches data left over from
    // before the array was made.
    ASSERT_EQ(rig.fillArray(a, kSeed), cap);
    rig.replaceWithBlank(2);
    const int broken = rig.arrayOf(0);
    ASSERT_GE(broken, 0);
    ASSERT_TRUE(rig.array(broken).broken);

    const Outcome o = runRebuild(rig, broken, {2});
    ASSERT_TRUE(o.ended);
    ASSERT_TRUE(o.succeeded);
    rig.reload();
    const int b = rig.arrayOf(0);
    ASSERT_GE(b, 0);
    EXPECT_FALSE(rig.array(b).broken);
    EXPECT_EQ(
        RebuildRig::firstDifference(rig.readArray(b, 0, cap), RebuildRig::seeded(kSeed, 0, cap)),
        "");
}

// Covers the loss of every slot for arrays of three and of four members.
INSTANTIATE_TEST_SUITE_P(EachSlot, Raid5Rebuild,
                         ::testing::Values(Raid5Case{3, 0}, Raid5Case{3, 1}, Raid5Case{3, 2},
                                           Raid5Case{4, 0}, Raid5Case{4, 1}, Raid5Case{4, 2},
                                           Raid5Case{4, 3}),
                         [](const auto& tp) {
                             // The case {3, 0} becomes "3Members_Slot0"; test names may not
                             // contain the spaces and comma that `PrintTo` writes.
                             return std::to_string(tp.param.members) + "Members_Slot" +
                                    std::to_string(tp.param.lostSlot);
                         });

} // namespace
} // namespace kov::test
