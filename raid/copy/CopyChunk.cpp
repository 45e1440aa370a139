#include "raid/copy/CopyChunk.h"

#include "library/SectorIo.h"

#include <array>

namespace kov {

ChunkResult CopyChunk(const PlatformServices& services, std::string_view physicalDrivePath,
                      const MemberSlot& source, const MemberSlot& target, std::uint32_t lba,
                      std::uint32_t count, std::span<std::uint8_t> buffer) {
    const auto bytes = buffer.first(std::size_t{count} * kSectorBytes);
    const std::array<SectorTransfer, 2> steps{
        SectorTransfer{true, source.port, source.subport, bytes, lba, true},
        SectorTransfer{false, target.port, target.subport, bytes, lba}};
    switch (TransferSectors(services, physicalDrivePath, steps)) {
    case 0:
        return ChunkResult::ReadFailed;
    case 1:
        return ChunkResult::WriteFailed;
    default:
        return ChunkResult::Copied;
    }
}

} // namespace kov
