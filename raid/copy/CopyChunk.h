#pragma once
// The chunks of a copy: read from one disk, written to the same addresses of another.
#include "library/PlatformServices.h"
#include "raid/copy/CopyJob.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kov {

enum class ChunkResult { Copied, ReadFailed, WriteFailed };

// The chunks of a copy from `source` to `target`, the same addresses on both: each a read into
// `buffer` (at least 64 KiB) and, if that succeeds, the write of what it read. Two chunks go
// to the device in one sequence, and the second then needs no request of its own: the driver
// sees the same requests in the same order as chunk by chunk, with half the rounds. Each
// chunk's outcome is told at its turn (a failed copy ahead is that chunk's failed attempt), so
// retries and prompts come out as chunk by chunk. A chunk copied ahead is written before its
// turn: a copy stopped there has written one chunk more than it counts. Worker thread.
class ChunkCopier {
public:
    ChunkCopier(const PlatformServices& services, std::string_view physicalDrivePath,
                const MemberSlot& source, const MemberSlot& target, std::span<std::uint8_t> buffer)
        : services_(services), path_(physicalDrivePath), source_(source), target_(target),
          buffer_(buffer) {}

    // The outcome of the `count` sectors at `lba`: copied now, together with the `nextCount`
    // sectors at `next` (none when 0), or with the chunk before, which told it.
    ChunkResult copy(std::uint32_t lba, std::uint32_t count, std::uint32_t next,
                     std::uint32_t nextCount);

private:
    struct Ahead {
        std::uint32_t lba = 0;
        std::uint32_t count = 0;
        ChunkResult result = ChunkResult::Copied;
    };

    const PlatformServices& services_;
    std::string_view path_;
    MemberSlot source_;
    MemberSlot target_;
    std::span<std::uint8_t> buffer_;
    std::optional<Ahead> ahead_;
};

} // namespace kov
