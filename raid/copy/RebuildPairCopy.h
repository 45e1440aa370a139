#pragma once
// The copy loop of the mirror and RAID 0+1 rebuild, shared by the synchronisation: pair k
// copies `lengths[k]` sectors from source slot k to target slot k at equal addresses from
// sector 0. One failure budget (10) serves the whole copy; it restarts only when the operator is
// asked.
#include "library/PlatformServices.h"
#include "platform/DiskClaim.h"
#include "platform/MessageBox.h"
#include "raid/copy/CopyJob.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kov {

inline constexpr int kCopyFailureBudget = 10;

struct PairCopyHooks {
    // The worker's label text for pair k with `remaining` sectors: at the start of the pair
    // (opening) and every `textEvery` chunks.
    std::function<std::string(int pair, std::uint32_t remaining)> openingText;
    std::function<std::string(int pair, std::uint32_t remaining)> progressText;
    std::uint32_t textEvery = 101;
    std::function<void(std::string)> showText;
    // The Abort / Retry / Ignore prompt (Abort has already run the stop routine).
    std::function<MsgAnswer()> promptFailure;
    // Where the copy starts, counted over the pairs one after another (pair 1 follows the
    // whole of pair 0): 0, or the position of a resumed copy. Pairs wholly below it are
    // skipped; doneSectors must already count it.
    std::uint32_t from = 0;
    // Called before each chunk with its position, counted the same way (the journal).
    std::function<void(std::uint32_t position)> reached;
};

// Runs the pairs. Returns false when it left because `running` was cleared or the machine is
// lost (nothing more is to be done: the caller only releases its buffer and lowers
// workerAlive); true when every pair ran to its end (the caller then checks doneSectors).
bool CopyMirrorPairs(const PlatformServices& services, const DiskClaim& claim, CopyJob& job,
                     int pairs, const std::array<std::uint32_t, 2>& lengths,
                     std::span<std::uint8_t> buffer, const PairCopyHooks& hooks);

// How much each pair copies. RAID 1: the array capacity. RAID 0+1: each half is a stripe
// that keeps sectors 0..62 on its first member, so a member holds up to about 63 sectors
// (and a block's rounding) more than half of the capacity; a pair therefore copies
// everything below the configuration sector of the smaller of its two disks, and never less
// than half of the capacity.
std::array<std::uint32_t, 2> MirrorPairLengths(const CopyJob& job);

// What each member of a RAID 0+1 of `capacity` sectors holds: its first 63 sectors and half of
// the striped rest, (capacity + 63) / 2. The capacity is 2 × (m − r) − 95 for the smallest
// member of m sectors at creation (r < 4), so this is that member's room less r: the data
// reaches that far on every member, past half of the capacity. A new disk must hold it.
std::uint32_t Raid01MemberShare(std::uint32_t capacity);

} // namespace kov
