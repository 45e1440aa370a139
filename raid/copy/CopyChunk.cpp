#include "raid/copy/CopyChunk.h"

#include "library/SectorIo.h"

namespace kov {

ChunkResult CopyChunk(const PlatformServices& services, std::string_view physicalDrivePath,
                      const MemberSlot& source, const MemberSlot& target, std::uint32_t lba,
                      std::uint32_t count, std::span<std::uint8_t> buffer) {
    auto bytes = buffer.first(std::size_t{count} * kSectorBytes);
    if (!ReadSectors(services, physicalDrivePath, source.port, source.subport, bytes, lba))
        return ChunkResult::ReadFailed;
    if (!WriteSectors(services, physicalDrivePath, target.port, target.subport, bytes, lba))
        return ChunkResult::WriteFailed;
    return ChunkResult::Copied;
}

} // namespace kov
