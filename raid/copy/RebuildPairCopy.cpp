/*
 * Copies the surviving half of a mirror onto its partner disks chunk by chunk and works out how
 * many sectors that takes. MirrorPairLengths supplies the lengths that CopyMirrorPairs walks
 * through. Progress lives in the shared job: running is polled before each chunk, and currentLba
 * and doneSectors advance once a chunk is copied or ignored.
 */
#include "raid/copy/RebuildPairCopy.h"

#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/CopyChunk.h"
#include "raid/copy/CopyProgress.h"

#include <algorithm>

namespace kov {

bool CopyMirrorPairs(const PlatformServices& services, const DiskClaim& claim, CopyJob& job,
                     int pairs, const std::array<std::uint32_t, 2>& lengths,
                     std::span<std::uint8_t> buffer, const PairCopyHooks& hooks) {
    int failures = 0;
    std::uint32_t pairStart = 0; // position of the pair's sector 0
    for (int k = 0; k < pairs; ++k) {
        const MemberSlot& source = job.sources[static_cast<std::size_t>(k)];
        const MemberSlot& target = job.targets[static_cast<std::size_t>(k)];
        const std::uint32_t length = lengths[static_cast<std::size_t>(k)];
        const std::uint32_t start = pairStart;
        // Advanced before any continue, so a skipped pair still shifts the positions of the next
        // one.
        pairStart += length;
        // With lengths {1000, 1000} and from 1300, pair 0 has skip 1000 and is passed over; pair 1
        // starts at sector 300 with 700 remaining.
        const std::uint32_t skip = hooks.from > start ? std::min(hooks.from - start, length) : 0;
        if (skip > 0 && skip == length)
            continue; // copied before the copy was resumed
        job.currentLba = skip;
        std::uint32_t remaining = length - skip;
        hooks.showText(hooks.openingText(k, remaining));
        if (source.empty() || target.empty())
            continue; // nothing to copy; the completion check reports the shortfall
        TextThrottle throttle(hooks.textEvery);
        ChunkCopier copier(services, claim, source, target, buffer);
        while (remaining > 0) {
            if (throttle.due())
                hooks.showText(hooks.progressText(k, remaining));
            const std::uint32_t count = std::min(remaining, kChunkSectors);
            if (job.running == 0)
                return false;
            throttle.attempted();
            const std::uint32_t lba = job.currentLba;
            // Reported before the chunk is written, so a copy resumed from this position repeats
            // the chunk instead of missing it.
            if (hooks.reached)
                hooks.reached(start + lba);
            if (copier.copy(lba, count, lba + remaining) != ChunkResult::Copied) {
                if (services.io.lost())
                    return false; // no chunk gets through any more
                // Failures 1 to 10 retry the same chunk silently and the eleventh asks the
                // operator. A successful chunk does not reset the count.
                if (++failures <= kCopyFailureBudget)
                    continue;
                failures = 0;
                const MsgAnswer answer = hooks.promptFailure();
                // Ignore falls through and counts the chunk as done, so doneSectors can still
                // reach the total.
                if (answer != MsgAnswer::Ignore)
                    continue; // Retry: the same chunk; Abort: the loop sees running cleared
            }
            job.currentLba = lba + count;
            job.doneSectors += count;
            remaining -= count;
        }
    }
    return true;
}

std::array<std::uint32_t, 2> MirrorPairLengths(const CopyJob& job) {
    const std::uint32_t total = job.arrayCapacity;
    if (job.arrayType != kTypeRaid01)
        return {total, 0};
    std::array<std::uint32_t, 2> lengths{};
    for (std::size_t k = 0; k < 2; ++k) {
        const MemberSlot& s = job.sources[k];
        const MemberSlot& t = job.targets[k];
        auto room = [](const MemberSlot& m) {
            // Guards the unsigned subtraction: a disk smaller than the reserve would otherwise
            // wrap to a huge room.
            return m.capacity >= kConfigReserveSectors ? m.capacity - kConfigReserveSectors : 0u;
        };
        const std::uint32_t half = total / 2;
        const std::uint32_t fits = (s.empty() || t.empty()) ? half : std::min(room(s), room(t));
        // For capacity 1905, half is 952; rooms of 984 and 1200 give 984, while a room of 900
        // would give 952.
        lengths[k] = std::max(half, fits);
    }
    return lengths;
}

// The sum is widened to 64 bits because adding 63 to a capacity near the 32-bit limit would wrap.
// Capacity 1905 gives 1968 / 2 = 984.
std::uint32_t Raid01MemberShare(std::uint32_t capacity) {
    return static_cast<std::uint32_t>((std::uint64_t{capacity} + 63) / 2);
}

} // namespace kov
