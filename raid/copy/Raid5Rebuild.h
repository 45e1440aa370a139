#pragma once
// The RAID 5 steps of a rebuild: one chunk of the lost member recomputed from the survivors,
// and the log region rewritten on every member once the new member is complete.
#include "library/PlatformServices.h"
#include "raid/copy/CopyJob.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kov {

// Reads count * 512 bytes of source slot 0 into a, xors each further survivor (source slots
// 1 .. memberCount - 2) in through b, the result in x, and writes the result to target slot 0,
// all at `lba`. True when every read and the write succeeded. The members of a RAID 5
// row xor to zero, so the result is the lost sector whether it held data or parity.
bool ReconstructChunk(const PlatformServices& services, std::string_view path, const CopyJob& job,
                      std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> a,
                      std::span<std::uint8_t> b, std::span<std::uint8_t> x);

// Writes the log sector (all bitmap bits set) over [logStart, logStart + logLength) of every
// member in `members`, 128 sectors at a time. A failed write is repeated; once the failures
// (counted over the whole update) exceed 10 the count restarts and that member's piece is
// skipped. `buffer` holds at least 64 KiB. Returns the number of pieces skipped.
int WriteRaid5LogRegion(const PlatformServices& services, std::string_view path,
                        std::span<const MemberSlot> members, std::uint32_t logStart,
                        std::uint32_t logLength, std::span<std::uint8_t> buffer);

} // namespace kov
