#include "raid/copy/CopyChunk.h"

#include "library/SectorIo.h"

#include <array>
#include <utility>

namespace kov {

namespace {

// The outcome of a chunk whose read and write are steps `first` and `first + 1` of a sequence
// of which `done` steps succeeded.
ChunkResult resultOf(std::size_t done, std::size_t first) {
    if (done <= first)
        return ChunkResult::ReadFailed;
    return done == first + 1 ? ChunkResult::WriteFailed : ChunkResult::Copied;
}

} // namespace

ChunkResult ChunkCopier::copy(std::uint32_t lba, std::uint32_t count, std::uint32_t next,
                              std::uint32_t nextCount) {
    if (const std::optional<Ahead> ahead = std::exchange(ahead_, std::nullopt);
        ahead && ahead->lba == lba && ahead->count == count)
        return ahead->result;
    // Both chunks through the one buffer: the device runs the steps in turn.
    const auto step = [this](bool read, std::uint32_t at, std::uint32_t sectors) {
        const auto bytes = buffer_.first(std::size_t{sectors} * kSectorBytes);
        return read ? SectorTransfer{true, source_.port, source_.subport, bytes, at, true}
                    : SectorTransfer{false, target_.port, target_.subport, bytes, at};
    };
    const std::array<SectorTransfer, 4> steps{step(true, lba, count), step(false, lba, count),
                                              step(true, next, nextCount),
                                              step(false, next, nextCount)};
    const std::size_t done =
        TransferSectors(services_, path_, std::span(steps).first(nextCount > 0 ? 4 : 2));
    if (nextCount > 0 && done >= 2)
        ahead_ = Ahead{next, nextCount, resultOf(done, 2)};
    return resultOf(done, 0);
}

} // namespace kov
