#include "raid/copy/Raid5Rebuild.h"

#include "library/SectorIo.h"
#include "raid/copy/Raid5Math.h"

#include <algorithm>
#include <array>

namespace kov {

bool ReconstructChunk(const PlatformServices& services, std::string_view path, const CopyJob& job,
                      std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> a,
                      std::span<std::uint8_t> b, std::span<std::uint8_t> x) {
    // No buffer is cleared: each read fills its buffer whole, and nothing is written after a
    // failed one.
    const std::size_t bytes = std::size_t{count} * kSectorBytes;
    auto A = a.first(bytes);
    auto B = b.first(bytes);
    auto X = x.first(bytes);

    const std::size_t survivors =
        std::min<std::size_t>(job.memberCount > 0 ? job.memberCount - 1u : 0u, kMembersPerArray);
    // The first two survivors in one go; with a single survivor, its data is the result.
    const MemberSlot& first = job.sources[0];
    const MemberSlot& second = job.sources[1];
    const std::array<SectorTransfer, 2> reads{
        SectorTransfer{true, first.port, first.subport, A, lba},
        SectorTransfer{true, second.port, second.subport, B, lba}};
    const std::size_t firstReads = survivors >= 2 ? 2 : 1;
    if (TransferSectors(services, path, std::span(reads).first(firstReads)) != firstReads)
        return false;
    // The xor of the survivors read so far.
    std::span<const std::uint8_t> result = A;
    if (survivors >= 2) {
        XorOf(X, A, B);
        result = X;
    }
    for (std::size_t i = 2; i < survivors; ++i) {
        const MemberSlot& s = job.sources[i];
        if (!ReadSectors(services, path, s.port, s.subport, B, lba))
            return false;
        XorInto(X, B);
    }
    const MemberSlot& t = job.targets[0];
    return WriteSectors(services, path, t.port, t.subport, result, lba);
}

int WriteRaid5LogRegion(const PlatformServices& services, std::string_view path,
                        std::span<const MemberSlot> members, std::uint32_t logStart,
                        std::uint32_t logLength, std::span<std::uint8_t> buffer) {
    FillRaid5LogBuffer(buffer.first(kChunkBytes));
    int skipped = 0;
    int failures = 0;
    std::uint32_t lba = logStart;
    std::uint32_t remaining = logLength;
    while (remaining > 0) {
        const std::uint32_t count = std::min(remaining, kChunkSectors);
        const auto bytes = buffer.first(std::size_t{count} * kSectorBytes);
        for (std::size_t i = 0; i < members.size();) {
            const MemberSlot& m = members[i];
            if (!m.empty() && WriteSectors(services, path, m.port, m.subport, bytes, lba)) {
                ++i;
                continue;
            }
            if (++failures > 10) {
                failures = 0;
                ++skipped;
                ++i;
            }
        }
        lba += count;
        remaining -= count;
    }
    return skipped;
}

} // namespace kov
