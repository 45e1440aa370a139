// Copy faults of a RAID 5 rebuild: a survivor that cannot be read, a new member that cannot be
// written. The rebuild reads survivors ahead of their turn; each case is also run chunk by
// chunk (its buffers for reading ahead refused), and must end the same way.
// Fixture: a RAID 5 on ports 0 to 2 filled with seeded data, its member on port 2 replaced by
// a blank disk.
#include "raid/copy/Rebuild.h"
#include "raid/copy/RebuildTexts.h"
#include "tests/rebuild/RebuildRig.h"

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 0x5EED5;
constexpr int kNewDisk = 2;

struct Fault {
    int port;
    emu::IoKind kind;
    std::uint32_t lba;
    std::uint32_t times; // 0: persistent
};

struct Raid5FaultCase {
    const char* name;
    std::vector<Fault> faults;
    std::vector<MsgAnswer> answers;
    int prompts;
    bool succeeds;
    bool firstChunkUntouched; // the first faulty chunk of the new disk stays blank (Ignore)
};
// Readable, stable test names in the CTest listing.
void PrintTo(const Raid5FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Raid5CopyFaults : public ::testing::TestWithParam<Raid5FaultCase> {};

// Stands for the last sector of the copy, known once the rebuild is set up.
constexpr std::uint32_t kLastChunk = ~0u;

TEST_P(Raid5CopyFaults, FollowTheBudgetAndTheAnswersWithOrWithoutReadingAhead) {
    for (const bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "reading ahead" : "chunk by chunk");
        RebuildRig rig;
        const int a = rig.create(kTypeRaid5, {0, 1, 2});
        ASSERT_GE(a, 0);
        const std::uint32_t logStart = rig.array(a).raid5LogStart;
        rig.fillArray(a, kSeed);
        const auto lost = rig.readDisk(kNewDisk, 0, logStart);
        rig.replaceWithBlank(kNewDisk);
        const int broken = rig.arrayOf(0);
        ASSERT_GE(broken, 0);
        Rebuild engine(rig.context(), broken);
        ASSERT_TRUE(engine.initialise());
        ASSERT_TRUE(engine.addDisk(kNewDisk * 4));
        const std::uint32_t total = engine.job()->totalSectors;
        ASSERT_GT(total, 3u * 128);
        const auto lbaOf = [&](std::uint32_t lba) {
            return lba == kLastChunk ? total - 1 : lba;
        };
        for (const Fault& f : GetParam().faults)
            rig.m().addDiskFault({0, RebuildRig::at(f.port), f.kind, lbaOf(f.lba), 1, f.times});
        if (!readAhead)
            rig.allocator.arm(3);              // the first buffer beyond the three a chunk needs
        rig.boxes.queueAnswer(MsgAnswer::Yes); // START's confirmation comes first
        for (MsgAnswer answer : GetParam().answers)
            rig.boxes.queueAnswer(answer);
        engine.start();
        ASSERT_TRUE(rig.runToEnd());
        int prompts = 0;
        for (const auto& t : rig.boxes.texts())
            prompts += t == kCopyFailurePrompt ? 1 : 0;
        EXPECT_EQ(prompts, GetParam().prompts);
        EXPECT_EQ(engine.succeeded(), GetParam().succeeds);
        if (!GetParam().succeeds) {
            EXPECT_TRUE(rig.shown(text::kRebuildCancelled));
            continue;
        }
        auto expected = lost;
        if (GetParam().firstChunkUntouched) {
            const std::uint32_t first = lbaOf(GetParam().faults[0].lba) / 128 * 128;
            const std::uint32_t end = std::min(first + 128, total);
            std::fill(expected.begin() + first * 512, expected.begin() + end * 512,
                      std::uint8_t{0});
        }
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(kNewDisk, 0, logStart), expected), "");
    }
}

using emu::IoKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, Raid5CopyFaults,
    ::testing::Values(
        Raid5FaultCase{
            "TenReadFailuresAreRetriedSilently", {{0, IoKind::Read, 300, 10}}, {}, 0, true, false},
        Raid5FaultCase{"TenReadFailuresOfTheFirstChunkAreRetriedSilently",
                       {{1, IoKind::Read, 5, 10}},
                       {},
                       0,
                       true,
                       false},
        Raid5FaultCase{"EleventhReadFailurePromptsRetry",
                       {{1, IoKind::Read, 300, 11}},
                       {MsgAnswer::Retry},
                       1,
                       true,
                       false},
        Raid5FaultCase{"BudgetIsSharedByReadsAndWrites",
                       {{0, IoKind::Read, 300, 6}, {kNewDisk, IoKind::Write, 700, 6}},
                       {MsgAnswer::Retry},
                       1,
                       true,
                       false},
        Raid5FaultCase{"TenWriteFailuresAreRetriedSilently",
                       {{kNewDisk, IoKind::Write, 300, 10}},
                       {},
                       0,
                       true,
                       false},
        Raid5FaultCase{"UnreadableSecondSurvivorIgnored",
                       {{1, IoKind::Read, 300, 0}},
                       {MsgAnswer::Retry, MsgAnswer::Ignore},
                       2,
                       true,
                       true},
        Raid5FaultCase{"UnwritableChunkIgnored",
                       {{kNewDisk, IoKind::Write, 300, 0}},
                       {MsgAnswer::Ignore},
                       1,
                       true,
                       true},
        Raid5FaultCase{"FirstChunkUnreadableIgnored",
                       {{0, IoKind::Read, 5, 0}},
                       {MsgAnswer::Ignore},
                       1,
                       true,
                       true},
        Raid5FaultCase{"LastChunkUnreadableIgnored",
                       {{1, IoKind::Read, kLastChunk, 0}},
                       {MsgAnswer::Ignore},
                       1,
                       true,
                       true},
        Raid5FaultCase{"NeighbouringChunksUnreadableThenRecovered",
                       {{0, IoKind::Read, 300, 6}, {1, IoKind::Read, 400, 6}},
                       {MsgAnswer::Retry},
                       1,
                       true,
                       false},
        Raid5FaultCase{"AbortRestoresTheArray",
                       {{0, IoKind::Read, 300, 0}},
                       {MsgAnswer::Abort},
                       1,
                       false,
                       false}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace kov::test
