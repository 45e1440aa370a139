// Chunks copied ahead tell each chunk's outcome at its turn: under every fault, a copy loop sees
// the same outcome for each attempt, in the same order, and leaves the same bytes on the target
// as when every chunk is copied on its own.
#include "raid/copy/CopyChunk.h"
#include "tests/copy/CopyTestRig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kov::test {
namespace {

constexpr int kSource = 0;
constexpr int kTarget = 1;
constexpr std::uint32_t kLength = 5 * 128 + 100; // six chunks, the last short
constexpr int kTriesPerChunk = 3;                // then the chunk is skipped

struct CopierFault {
    emu::IoKind kind;
    int port;
    std::uint32_t lba;
    std::uint32_t times; // 0: persistent
};

struct CopierCase {
    const char* name;
    std::vector<CopierFault> faults;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const CopierCase& c, std::ostream* os) {
    *os << c.name;
}

struct Outcome {
    std::vector<std::string> attempts; // "lba:result" for every attempt, in order
    std::vector<std::uint8_t> target;
};

// The engines' loop in small: each chunk tried until it is copied or kTriesPerChunk failed.
Outcome copyAll(const CopierCase& c, bool ahead) {
    CopyRig rig;
    EXPECT_TRUE(rig.machine.machine().fillDisk(CopyRig::at(kSource), 11).ok);
    EXPECT_TRUE(rig.machine.machine().fillDisk(CopyRig::at(kTarget), 12).ok);
    for (const CopierFault& f : c.faults)
        rig.machine.machine().addDiskFault({0, CopyRig::at(f.port), f.kind, f.lba, 1, f.times});
    const ControllerRecord& controller = rig.inventory->controllers[0];
    const DiskClaim claim = rig.inventory->claimDisks(
        0, std::array{std::uint8_t(kSource * 4), std::uint8_t(kTarget * 4)});
    std::vector<std::uint8_t> buffer(65536);
    ChunkCopier copier(rig.services, claim, MakeMemberSlot(controller, kSource * 4),
                       MakeMemberSlot(controller, kTarget * 4), buffer);
    Outcome out;
    for (std::uint32_t lba = 0; lba < kLength;) {
        const std::uint32_t count = std::min(kLength - lba, kChunkSectors);
        for (int tries = 0; tries < kTriesPerChunk; ++tries) {
            const ChunkResult r = copier.copy(lba, count, ahead ? kLength : lba + count);
            out.attempts.push_back(std::to_string(lba) + ":" + std::to_string(static_cast<int>(r)));
            if (r == ChunkResult::Copied)
                break;
        }
        lba += count;
    }
    rig.machine.machine().clearDiskFaults();
    out.target = rig.readDisk(kTarget, 0, kLength);
    return out;
}

class ChunkCopierFaults : public ::testing::TestWithParam<CopierCase> {};

TEST_P(ChunkCopierFaults, EachChunkIsToldAtItsTurnAsWhenCopiedAlone) {
    const Outcome alone = copyAll(GetParam(), false);
    const Outcome ahead = copyAll(GetParam(), true);
    // Every fault set costs at least one failed attempt.
    EXPECT_EQ(alone.attempts.size() > 6, !GetParam().faults.empty());
    EXPECT_EQ(ahead.attempts, alone.attempts);
    EXPECT_TRUE(ahead.target == alone.target);
}

using emu::IoKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkCopierFaults,
    ::testing::Values(
        CopierCase{"NoFault", {}},
        CopierCase{"ReadOfALeadingChunkFailsOnce", {{IoKind::Read, kSource, 5, 1}}},
        CopierCase{"ReadOfAChunkCopiedAheadFailsTwice", {{IoKind::Read, kSource, 130, 2}}},
        CopierCase{"WriteOfAChunkCopiedAheadFailsOnce", {{IoKind::Write, kTarget, 300, 1}}},
        CopierCase{"ChunkCopiedAheadNeverReads", {{IoKind::Read, kSource, 400, 0}}},
        CopierCase{"ChunkCopiedAheadNeverWrites", {{IoKind::Write, kTarget, 140, 0}}},
        CopierCase{"MiddleChunkNeverWrites", {{IoKind::Write, kTarget, 260, 0}}},
        CopierCase{"LastChunkOfARoundFailsOnce", {{IoKind::Write, kTarget, 390, 1}}},
        CopierCase{"ChunksAfterARetryFail",
                   {{IoKind::Read, kSource, 130, 1}, {IoKind::Write, kTarget, 520, 1}}},
        CopierCase{"ShortLastChunkFailsTwice", {{IoKind::Read, kSource, kLength - 1, 2}}},
        CopierCase{"NeighboursFail",
                   {{IoKind::Write, kTarget, 256, 1}, {IoKind::Read, kSource, 384, 1}}}),
    [](const auto& tp) { return std::string(tp.param.name); });

} // namespace
} // namespace kov::test
