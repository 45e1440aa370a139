// The log region rewrite of a RAID 5 rebuild: pieces of at most 128 sectors, and one failure
// count over the whole update that skips a member's piece once it exceeds 10.
#include "raid/copy/Raid5Math.h"
#include "raid/copy/Raid5Rebuild.h"
#include "tests/rebuild/RebuildRig.h"

namespace kov::test {
namespace {

TEST(Raid5LogRegion, SkipsAPieceOnlyAfterTheSharedBudgetIsSpent) {
    RebuildRig rig;
    std::array<MemberSlot, 3> members{};
    for (int p = 0; p < 3; ++p)
        members[static_cast<std::size_t>(p)] =
            MakeMemberSlot(rig.ctrl(), static_cast<std::uint8_t>(p * 4));
    constexpr std::uint32_t kStart = 1000;
    constexpr std::uint32_t kLength = 300; // pieces of 128, 128 and 44 sectors
    // Five transient failures on port 2's first piece, then port 1's second piece for good:
    // the count is not reset by the successes between them, so port 1's piece is skipped
    // after six more failures.
    rig.m().addDiskFault({0, RebuildRig::at(2), emu::IoKind::Write, kStart, 1, 5});
    rig.m().addDiskFault({0, RebuildRig::at(1), emu::IoKind::Write, kStart + 128, 1, 0});
    std::vector<std::uint8_t> buffer(65536);
    const DiskClaim claim = rig.inventory->claimDisks(0, std::array<std::uint8_t, 3>{0, 4, 8});
    EXPECT_EQ(WriteRaid5LogRegion(rig.services, claim, members, kStart, kLength, buffer), 1);
    rig.m().clearDiskFaults();

    std::array<std::uint8_t, 512> log;
    BuildRaid5LogSector(log);
    EXPECT_EQ(log[0], 0x47);
    EXPECT_EQ(log[3], 0x5E);
    EXPECT_EQ(log[8], 0xFF);
    EXPECT_EQ(log[257], 0xFF);
    EXPECT_EQ(log[258], 0x00);
    for (int p = 0; p < 3; ++p) {
        const auto region = rig.readDisk(p, kStart, kLength);
        for (std::uint32_t k = 0; k < kLength; ++k) {
            const bool skipped = p == 1 && k >= 128 && k < 256;
            const bool isLog = std::equal(log.begin(), log.end(), region.begin() + k * 512);
            ASSERT_EQ(isLog, !skipped) << "port " << p << " sector " << kStart + k;
        }
    }
    // Nothing beyond the region.
    EXPECT_EQ(rig.readDisk(0, kStart + kLength, 1), std::vector<std::uint8_t>(512, 0));
}

TEST(Raid5LogRegion, EmptyRegionWritesNothing) {
    RebuildRig rig;
    std::array<MemberSlot, 1> members{MakeMemberSlot(rig.ctrl(), 0)};
    std::vector<std::uint8_t> buffer(65536);
    const DiskClaim claim = rig.inventory->claimDisks(0, std::array<std::uint8_t, 1>{0});
    EXPECT_EQ(WriteRaid5LogRegion(rig.services, claim, members, 100, 0, buffer), 0);
    EXPECT_EQ(rig.readDisk(0, 100, 1), std::vector<std::uint8_t>(512, 0));
}

TEST(XorInto, CombinesWholeWordsAndATail) {
    std::vector<std::uint8_t> a(21), b(21);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i * 7);
        b[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    auto x = a;
    XorInto(x, b);
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(x[i], a[i] ^ b[i]) << i;
}

} // namespace
} // namespace kov::test
