#include "raid/copy/CopyChunk.h"

#include <algorithm>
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

bool sameDisk(const MemberSlot& a, const MemberSlot& b) {
    return a.port == b.port && a.subport == b.subport;
}

bool sameMove(const ChunkMove& a, const ChunkMove& b) {
    return sameDisk(a.source, b.source) && a.from == b.from && sameDisk(a.target, b.target) &&
           a.to == b.to && a.count == b.count;
}

} // namespace

ChunkResult ChunkMover::move(const ChunkMove& now, std::span<const ChunkMove> ahead) {
    if (next_ < count_) {
        const Told& told = told_[next_++];
        if (sameMove(told.move, now))
            return told.result;
    }
    // Anything else told ahead no longer follows what the caller asks.
    next_ = count_ = 0;
    // Every chunk through the one buffer: the device runs the steps in turn.
    std::array<SectorTransfer, 2 * (1 + kMostAhead)> steps;
    std::size_t used = 0;
    const auto add = [&](const ChunkMove& m) {
        const auto bytes = buffer_.first(std::size_t{m.count} * kSectorBytes);
        steps[used++] = SectorTransfer{true, m.source.port, m.source.subport, bytes, m.from, true};
        steps[used++] = SectorTransfer{false, m.target.port, m.target.subport, bytes, m.to};
    };
    add(now);
    const std::size_t aheadCount =
        std::find_if(ahead.begin(), ahead.begin() + std::min(ahead.size(), kMostAhead),
                     [](const ChunkMove& m) { return m.count == 0; }) -
        ahead.begin();
    for (std::size_t i = 0; i < aheadCount; ++i)
        add(ahead[i]);
    const std::size_t done = TransferSectors(services_, claim_, std::span(steps).first(used));
    // A chunk ahead was tried once every step before it succeeded; the ones after a failure
    // were not.
    for (std::size_t i = 0; i < aheadCount && done >= 2 * (i + 1); ++i)
        told_[count_++] = Told{ahead[i], resultOf(done, 2 * (i + 1))};
    return resultOf(done, 0);
}

ChunkResult ChunkCopier::copy(std::uint32_t lba, std::uint32_t count, std::uint32_t end) {
    std::array<ChunkMove, ChunkMover::kMostAhead> ahead{};
    std::uint32_t at = lba + count;
    for (ChunkMove& m : ahead) {
        if (at >= end)
            break;
        m = {source_, at, target_, at, std::min(end - at, kChunkSectors)};
        at += m.count;
    }
    return mover_.move({source_, lba, target_, lba, count}, ahead);
}

} // namespace kov
