#pragma once
// The chunks of a copy: read from one disk, written to another place on the same or another.
#include "library/PlatformServices.h"
#include "library/SectorIo.h"
#include "raid/copy/CopyJob.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kov {

enum class ChunkResult { Copied, ReadFailed, WriteFailed };

// One chunk's move: `count` sectors read at `from` on `source` and written at `to` on
// `target`. A count of 0 is no chunk.
struct ChunkMove {
    MemberSlot source;
    std::uint32_t from = 0;
    MemberSlot target;
    std::uint32_t to = 0;
    std::uint32_t count = 0;
};

// The chunks of a copy, each a read into `buffer` (at least 64 KiB) and, if that succeeds, the
// write of what it read. Up to kMostAhead chunks after the current one go to the device in
// the same sequence, and they then need no request of their own: the driver sees the same
// requests in the same order as chunk by chunk, with a fraction of the rounds, and a chunk's
// read comes only after the chunk before it was written. Each chunk's outcome is told at its
// turn (a failed move ahead is that chunk's failed attempt, and the chunks after it wait for
// their own turn), so retries and prompts come out as chunk by chunk. A chunk moved ahead is
// written before its turn: a copy stopped there has written more than it counts, so the
// caller moves a chunk ahead only where writing it early is harmless. Worker thread.
class ChunkMover {
public:
    static constexpr std::size_t kMostAhead = kMaxTransfersPerCall / 2 - 1;

    ChunkMover(const PlatformServices& services, const DiskClaim& claim,
               std::span<std::uint8_t> buffer)
        : services_(services), claim_(claim), buffer_(buffer) {}

    // The outcome of `now`: moved now, together with the chunks of `ahead` up to the first
    // of count 0 (at most kMostAhead), or with a chunk before, which told it.
    ChunkResult move(const ChunkMove& now, std::span<const ChunkMove> ahead);

private:
    struct Told {
        ChunkMove move;
        ChunkResult result = ChunkResult::Copied;
    };

    const PlatformServices& services_;
    const DiskClaim& claim_;
    std::span<std::uint8_t> buffer_;
    std::array<Told, kMostAhead> told_{}; // outcomes of chunks moved ahead, in order
    std::size_t next_ = 0;                // the first of told_ not yet asked for
    std::size_t count_ = 0;
};

// A ChunkMover whose chunks go from `source` to the same addresses of `target`, each of
// kChunkSectors but the last.
class ChunkCopier {
public:
    ChunkCopier(const PlatformServices& services, const DiskClaim& claim, const MemberSlot& source,
                const MemberSlot& target, std::span<std::uint8_t> buffer)
        : mover_(services, claim, buffer), source_(source), target_(target) {}

    // The outcome of the `count` sectors at `lba`; the chunks after it up to `end` may be
    // copied ahead (none when `end` is lba + count).
    ChunkResult copy(std::uint32_t lba, std::uint32_t count, std::uint32_t end);

private:
    ChunkMover mover_;
    MemberSlot source_;
    MemberSlot target_;
};

} // namespace kov
