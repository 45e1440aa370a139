/*
 * Recovers the lost member of a RAID 5 array chunk by chunk, as the xor of the same sectors on the
 * surviving members, and writes it to the first target. One function does a single chunk on its
 * own. The read-ahead class does the same with two sets of buffers that swap roles after each
 * chunk: while one chunk is written and the chunk after next is read, the next one is xored. After
 * the rebuild's data, the log region of the members is written with a fixed pattern.
 */
#include "raid/copy/Raid5Rebuild.h"

#include "library/SectorIo.h"
#include "raid/copy/Raid5Math.h"

#include <algorithm>
#include <array>

namespace kov {

// Each of the three buffers must hold count sectors. For survivor bytes 0x0F, 0x33 and 0x55, x
// becomes 0x3C after the first two and 0x69 after the third, which is the lost byte.
bool ReconstructChunk(const PlatformServices& services, const DiskClaim& claim, const CopyJob& job,
                      std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> a,
                      std::span<std::uint8_t> b, std::span<std::uint8_t> x) {
    // No buffer is cleared: each read fills its buffer whole, and nothing is written after a
    // failed one.
    const std::size_t bytes = std::size_t{count} * kSectorBytes;
    auto A = a.first(bytes);
    auto B = b.first(bytes);
    auto X = x.first(bytes);

    const std::size_t survivors = Raid5Survivors(job);
    // The first two survivors in one go; with a single survivor, its data is the result.
    const MemberSlot& first = job.sources[0];
    const MemberSlot& second = job.sources[1];
    const std::array<SectorTransfer, 2> reads{
        SectorTransfer{true, first.port, first.subport, A, lba},
        SectorTransfer{true, second.port, second.subport, B, lba}};
    const std::size_t firstReads = std::min<std::size_t>(survivors, 2);
    if (TransferSectors(services, claim, std::span(reads).first(firstReads)) != firstReads)
        return false;
    // The xor of the survivors read so far.
    std::span<const std::uint8_t> result = A;
    if (survivors >= 2) {
        XorOf(X, A, B);
        result = X;
    }
    for (std::size_t i = 2; i < survivors; ++i) {
        const MemberSlot& s = job.sources[i];
        // B can be reused because its earlier content is already in X.
        if (!ReadSectors(services, claim, s.port, s.subport, B, lba))
            return false;
        XorInto(X, B);
    }
    const MemberSlot& t = job.targets[0];
    return WriteSectors(services, claim, t.port, t.subport, result, lba);
}

std::size_t Raid5Survivors(const CopyJob& job) {
    // The test for 0 prevents the unsigned subtraction from wrapping to a huge count. Four members
    // give 3 survivors; 0 or 1 member gives 1.
    return std::clamp<std::size_t>(job.memberCount > 0 ? job.memberCount - 1u : 0u, 1,
                                   kMembersPerArray);
}

Raid5ReadAhead::Raid5ReadAhead(const PlatformServices& services, const DiskClaim& claim,
                               const CopyJob& job, std::span<const std::span<std::uint8_t>> buffers)
    : services_(services), claim_(claim), job_(job), buffers_(buffers),
      survivors_(Raid5Survivors(job)) {}

std::span<std::uint8_t> Raid5ReadAhead::buffer(int set, std::size_t survivor) const {
    const Held& h = sets_[static_cast<std::size_t>(set)];
    // The sets lie one after the other: with 3 survivors, set 1 starts at buffer 3 and its last
    // survivor uses buffer 5. The length comes from the set's current count, so the set must be
    // described before its buffers are asked for.
    return buffers_[static_cast<std::size_t>(set) * survivors_ + survivor].first(
        std::size_t{h.count} * kSectorBytes);
}

void Raid5ReadAhead::addReads(int set, std::uint32_t lba, std::uint32_t count) {
    Held& h = sets_[static_cast<std::size_t>(set)];
    h = Held{Held::State::Failed, lba, count}; // until the reads are seen to succeed
    for (std::size_t i = 0; i < survivors_ && stepCount_ < steps_.size(); ++i) {
        const MemberSlot& s = job_.sources[i];
        steps_[stepCount_++] = SectorTransfer{true, s.port, s.subport, buffer(set, i), lba};
    }
}

std::size_t Raid5ReadAhead::run(const std::function<void()>& meanwhile) {
    // The list is emptied before the transfer, so the next round starts at step 0 even when this
    // one fails.
    const std::size_t n = std::exchange(stepCount_, 0);
    return TransferSectors(services_, claim_, std::span(steps_).first(n), meanwhile);
}

void Raid5ReadAhead::reconstruct(int set) {
    Held& h = sets_[static_cast<std::size_t>(set)];
    // Xoring a set twice would cancel the survivors out again, so only a set just read is taken.
    // The result replaces the data in buffer 0, which is the one written.
    if (h.state != Held::State::Read)
        return;
    for (std::size_t i = 1; i < survivors_; ++i)
        XorInto(buffer(set, 0), buffer(set, i));
    h.state = Held::State::Reconstructed;
}

bool Raid5ReadAhead::chunk(std::uint32_t lba, std::uint32_t count, std::uint32_t next,
                           std::uint32_t nextCount, std::uint32_t after, std::uint32_t afterCount) {
    using State = Held::State;
    // Whatever is not this chunk or the next is stale.
    for (Held& h : sets_)
        if (!h.holds(lba, count) && !(nextCount > 0 && h.holds(next, nextCount)))
            h = Held{};
    // The second test matters on a retry: this chunk's set was emptied, but set 0 still holds the
    // next chunk, so this one must go into set 1 and not overwrite it.
    const int mine =
        sets_[1].holds(lba, count) || (nextCount > 0 && sets_[0].holds(next, nextCount)) ? 1 : 0;
    const int other = mine ^ 1;
    Held& m = sets_[static_cast<std::size_t>(mine)];
    Held& o = sets_[static_cast<std::size_t>(other)];

    // At the start, and after a failure: what is missing of this chunk and the next.
    const bool readMine = m.state == State::Empty;
    const bool readOther = nextCount > 0 && o.state == State::Empty;
    if (readMine)
        addReads(mine, lba, count);
    if (readOther)
        addReads(other, next, nextCount);
    if (readMine || readOther) {
        const std::size_t done = run({});
        // Index of the other set's first read among the steps. With 3 survivors and both sets
        // read, done = 6 means both are good, 4 means only this chunk is, and 2 means this chunk
        // failed and the next was never tried.
        const std::size_t otherFrom = readMine ? survivors_ : 0;
        if (readMine && done >= survivors_)
            m.state = State::Read;
        if (readOther && done < otherFrom)
            o = Held{}; // not tried: the reads stop at the first failure
        else if (readOther && done == otherFrom + survivors_)
            o.state = State::Read;
    }
    if (m.state == State::Failed) {
        m = Held{}; // read again when tried again
        return false;
    }
    reconstruct(mine);

    // This chunk's write, then the chunk after next read into the same buffers, while the
    // next chunk's xor runs.
    const MemberSlot& t = job_.targets[0];
    // The write has to be queued before the reads that reuse its buffers. Its span also has to be
    // taken first, because addReads changes the set's count to that of the chunk after next.
    steps_[stepCount_++] = SectorTransfer{false, t.port, t.subport, buffer(mine, 0), lba};
    const bool readAfter = afterCount > 0 && o.state != State::Empty;
    if (readAfter)
        addReads(mine, after, afterCount);
    const std::size_t done = run([this, other] { reconstruct(other); });
    // The write is the first step, so 0 means that it failed and the reads behind it did not run.
    if (done == 0) {
        m = Held{}; // read again when tried again
        return false;
    }
    // If the write succeeded but a read did not, the set stays Failed and this call still returns
    // true; the failure is reported when that chunk's own turn comes.
    if (readAfter && done == 1 + survivors_)
        m.state = State::Read;
    else if (!readAfter)
        m = Held{};
    return true;
}

int WriteRaid5LogRegion(const PlatformServices& services, const DiskClaim& claim,
                        std::span<const MemberSlot> members, std::uint32_t logStart,
                        std::uint32_t logLength, std::span<std::uint8_t> buffer) {
    // Filled once for all writes: every sector carries the same pattern, so a shorter last chunk
    // is simply the start of the buffer. The buffer must hold at least kChunkBytes.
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
            if (!m.empty() && WriteSectors(services, claim, m.port, m.subport, bytes, lba)) {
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
    // Counts chunk writes given up, per member, so 0 means that every chunk reached every member.
    return skipped;
}

} // namespace kov
