#pragma once
// The RAID 5 steps of a rebuild: one chunk of the lost member recomputed from the survivors,
// and the log region rewritten on every member once the new member is complete.
#include "library/PlatformServices.h"
#include "library/SectorIo.h"
#include "raid/copy/CopyJob.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace kov {

// Reads count * 512 bytes of source slot 0 into a, xors each further survivor (source slots
// 1 .. memberCount - 2) in through b, the result in x, and writes the result to target slot 0,
// all at `lba`. True when every read and the write succeeded. The members of a RAID 5
// row xor to zero, so the result is the lost sector whether it held data or parity.
bool ReconstructChunk(const PlatformServices& services, const DiskClaim& claim, const CopyJob& job,
                      std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> a,
                      std::span<std::uint8_t> b, std::span<std::uint8_t> x);

// How many survivors a chunk is recomputed from (at least one).
std::size_t Raid5Survivors(const CopyJob& job);

// ReconstructChunk as a pipeline over two sets of buffers: a chunk's write goes to the device
// together with the reads of the chunk after next, while the next chunk's xor runs, so that
// the device reads and writes while the host computes, one round per chunk. The driver sees
// a chunk's reads two writes earlier than ReconstructChunk sends them. What reaches the new
// member, and each chunk's outcome, are the same: a failed read ahead is that chunk's failed
// attempt, told when its turn comes, and a chunk whose write failed is read again.
class Raid5ReadAhead {
public:
    // `buffers` holds two chunk buffers (64 KiB) per survivor; they outlive this object.
    Raid5ReadAhead(const PlatformServices& services, const DiskClaim& claim, const CopyJob& job,
                   std::span<const std::span<std::uint8_t>> buffers);

    // Recomputes the `count` sectors at `lba` into target slot 0. `next` and `after` are the
    // two chunks that follow (a count of 0: none), read ahead. True when this chunk's reads
    // and write succeeded.
    bool chunk(std::uint32_t lba, std::uint32_t count, std::uint32_t next, std::uint32_t nextCount,
               std::uint32_t after, std::uint32_t afterCount);

private:
    // What a set of buffers holds: nothing, or a chunk whose reads failed, whose survivors
    // were read, or that was reconstructed into the set's first buffer.
    struct Held {
        enum class State { Empty, Failed, Read, Reconstructed };
        State state = State::Empty;
        std::uint32_t lba = 0;
        std::uint32_t count = 0;
        bool holds(std::uint32_t l, std::uint32_t c) const {
            return state != State::Empty && lba == l && count == c;
        }
    };

    // Appends the reads of the chunk at `lba` into `set`.
    void addReads(int set, std::uint32_t lba, std::uint32_t count);
    // Runs the steps added; returns how many succeeded.
    std::size_t run(const std::function<void()>& meanwhile);
    // The survivors read into `set` xored into its first buffer.
    void reconstruct(int set);
    std::span<std::uint8_t> buffer(int set, std::size_t survivor) const;

    const PlatformServices& services_;
    const DiskClaim& claim_;
    const CopyJob& job_;
    std::span<const std::span<std::uint8_t>> buffers_;
    std::size_t survivors_;
    std::array<Held, 2> sets_{};
    std::array<SectorTransfer, 2 * kMembersPerArray> steps_{};
    std::size_t stepCount_ = 0;
};

// Writes the log sector (all bitmap bits set) over [logStart, logStart + logLength) of every
// member in `members`, 128 sectors at a time. A failed write is repeated; once the failures
// (counted over the whole update) exceed 10 the count restarts and that member's piece is
// skipped. `buffer` holds at least 64 KiB. Returns the number of pieces skipped.
int WriteRaid5LogRegion(const PlatformServices& services, const DiskClaim& claim,
                        std::span<const MemberSlot> members, std::uint32_t logStart,
                        std::uint32_t logLength, std::span<std::uint8_t> buffer);

} // namespace kov
