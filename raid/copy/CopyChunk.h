#pragma once
// One chunk of a copy: read from one disk, write the same addresses of another.
#include "library/PlatformServices.h"
#include "raid/copy/CopyJob.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kov {

enum class ChunkResult { Copied, ReadFailed, WriteFailed };

// ReadSectors of `count` sectors at `lba` from `source` into `buffer`; if that succeeds,
// WriteSectors of the same bytes at the same `lba` of `target`. `buffer` must hold at least
// count * 512 bytes (count <= kChunkSectors). Callable from the worker thread.
ChunkResult CopyChunk(const PlatformServices& services, std::string_view physicalDrivePath,
                      const MemberSlot& source, const MemberSlot& target, std::uint32_t lba,
                      std::uint32_t count, std::span<std::uint8_t> buffer);

} // namespace kov
