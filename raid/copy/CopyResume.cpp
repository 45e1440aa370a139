/*
 * Decides whether an interrupted copy may be carried on and, if so, builds its engine again and
 * starts it from the journaled position. CheckJournal tests the position, the controller, each
 * disk and then the array, and stops at the first mismatch with a reason for the user. The
 * ResumeTarget it returns holds two inventory indexes that StartResumedCopy uses without testing
 * them, so a successful check against the same inventory has to come first.
 */
#include "raid/copy/CopyResume.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/JournalKeeper.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/Rebuild.h"
#include "raid/copy/StripeSplit.h"
#include "raid/copy/Synchronize.h"
#include "raid/pages/CreateArray.h"

#include <algorithm>

namespace kov {
namespace {

// Ports and subports are shown from 1, the subport only when it is not 0: port 0, subport 1 reads
// "port 1-2".
std::string diskName(const JournalDisk& d) {
    return "port " + std::to_string(d.port + 1) +
           (d.subport != 0 ? "-" + std::to_string(d.subport + 1) : std::string());
}

std::string diskNames(const CopyJournal& j, std::size_t from, std::size_t to) {
    std::string names;
    for (std::size_t i = from; i < to && i < j.disks.size(); ++i)
        names += (names.empty() ? "" : ", ") + diskName(j.disks[i]);
    return names;
}

std::uint8_t indexOf(const JournalDisk& d) {
    return static_cast<std::uint8_t>(diskIndexOf(d.port, d.subport));
}

// Why the array `a` is not in the state the copy of `j` left, or "" when it is.
std::string arrayMismatch(const ArrayRecord& a, const CopyJournal& j) {
    const std::size_t n = j.disks.size();
    const auto isMember = [&](std::uint8_t disk) {
        for (const MemberEntry& m : a.members)
            if (m.diskIndex == disk)
                return true;
        return false;
    };
    for (const JournalDisk& d : j.disks)
        if (!isMember(indexOf(d)))
            return "the disk on " + diskName(d) + " is not a member of the array";
    // No member is missing and the array has exactly as many members as the journal has disks;
    // together with the loop above, the two hold the same disks.
    const bool complete = a.presentMembers == a.memberCount && a.memberCount == n;
    switch (j.engine) {
    case CopyEngine::Duplicate:
        if (a.type != kTypeRaid1 || !complete)
            return "the two disks are no longer a mirror of each other";
        break;
    case CopyEngine::Split:
        if (a.type != kTypeRaid0 || !complete || a.blockSize != j.blockSize)
            return "the disks are no longer the stripe the split was building";
        // Order matters as well as membership: block b goes to member b mod N, so the same disks
        // in another order would receive each other's blocks.
        for (std::size_t k = 0; k < n; ++k)
            if (a.members[k].diskIndex != indexOf(j.disks[k]))
                return "the stripe's members are no longer in the split's order";
        break;
    case CopyEngine::Rebuild: {
        // A sourceCount above n wraps to a huge value here, which matches none of the shapes
        // below. A three-member RAID 5, for example, needs two sources and one target.
        const std::size_t targets = n - j.sourceCount;
        const bool shape =
            (a.type == kTypeRaid1 && j.sourceCount == 1 && targets == 1) ||
            (a.type == kTypeRaid01 && j.sourceCount == 2 && targets == 2) ||
            (a.type == kTypeRaid5 && j.sourceCount + 1u == a.memberCount && targets == 1);
        if (!shape || a.presentMembers != a.memberCount)
            return "the array no longer holds the disks of the rebuild as its members";
        break;
    }
    case CopyEngine::Synchronize:
        // A cleared non-sync mark refuses the resume, and sources and targets must be equal
        // halves, which StartResumedCopy relies on when it pairs them.
        if ((a.type != kTypeRaid1 && a.type != kTypeRaid01) || a.nonSync == 0 ||
            j.sourceCount * 2u != n)
            return "the array is no longer a mirror out of step";
        break;
    }
    return {};
}

// The journal's position lies within the copy its disks allow (a split's blocks, a copy's
// sectors): a position past the end would have the resume declare finished what never moved.
bool positionFits(const CopyJournal& j) {
    if (j.engine == CopyEngine::Split) {
        const std::uint64_t cap = j.disks[0].capacity;
        const std::uint64_t skip = split::kDataStart + kUncopiedTail; // not moved
        // Without the test, a disk smaller than the skipped sectors would wrap the unsigned
        // difference and let nearly any position pass.
        const std::uint64_t moved = cap > skip ? cap - skip : 0;
        // Rounds up because the last block may be partial: 1000 sectors in blocks of 128 give 1127
        // / 128 = 8 blocks, numbered 0 to 7. Position 8 is still accepted, as it means that every
        // block has moved. blockSize must not be 0.
        return j.position <= (moved + j.blockSize - 1) / j.blockSize;
    }
    // Summed in 64 bits, since the capacities of two targets together can exceed 32 bits.
    std::uint64_t room = 0;
    for (std::size_t i = j.sourceCount; i < j.disks.size(); ++i)
        room += j.disks[i].capacity;
    return j.position <= room;
}

} // namespace

std::string DescribeJournal(const CopyJournal& j) {
    std::string text = std::string(engineName(j.engine)) + " of " + j.controller + " " +
                       diskNames(j, 0, j.sourceCount) + " onto " +
                       diskNames(j, j.sourceCount, j.disks.size());
    text += j.engine == CopyEngine::Split ? ", at block " : ", at sector ";
    return text + std::to_string(j.position);
}

std::optional<ResumeTarget> CheckJournal(const RaidInventory& inventory, const CopyJournal& j,
                                         std::string& why) {
    if (!positionFits(j)) {
        why = "its position " + std::to_string(j.position) + " lies beyond the copy";
        return std::nullopt;
    }
    ResumeTarget target;
    for (int c = 0; c < inventory.controllerCount; ++c)
        if (ControllerName(inventory.controllers[static_cast<std::size_t>(c)]) == j.controller)
            target.controller = c;
    if (target.controller < 0) {
        why = "controller " + j.controller + " is not on this machine";
        return std::nullopt;
    }
    const ControllerRecord& ctrl =
        inventory.controllers[static_cast<std::size_t>(target.controller)];
    // Identity is tied to the place: two disks that swapped ports are refused although both are
    // present, because the engines address disks by index. An ATAPI device counts as no disk.
    for (const JournalDisk& d : j.disks) {
        const DiskRecord& disk = ctrl.disks[indexOf(d)];
        const bool present = disk.present != 0 && disk.isAtapi == 0;
        if (!present || disk.capacity != d.capacity || JournalSerial(disk) != d.serial) {
            why = "the disk on " + diskName(d) + " is not the one the copy was using (it was " +
                  d.serial + ", " + std::to_string(d.capacity) + " sectors; now " +
                  (present ? JournalSerial(disk) + ", " + std::to_string(disk.capacity) + " sectors"
                           : std::string("no disk")) +
                  ")";
            return std::nullopt;
        }
    }
    // Only the first disk leads to the array; arrayMismatch then proves that the others belong to
    // it too. The range test must precede the indexing, as a disk in no array may carry an index
    // past the end.
    const std::uint8_t a = ctrl.disks[indexOf(j.disks[0])].arrayIndex;
    if (a >= kArraysPerController || ctrl.arrays[a].exists == 0) {
        why = "the disk on " + diskName(j.disks[0]) + " belongs to no array any more";
        return std::nullopt;
    }
    target.array = a;
    // The reason doubles as the verdict, so `why` is empty after a successful check.
    why = arrayMismatch(ctrl.arrays[a], j);
    if (!why.empty())
        return std::nullopt;
    return target;
}

ProgressControls ResumeProgressControls(CopyEngine engine) {
    switch (engine) {
    case CopyEngine::Duplicate:
        return {duplicate::kProgressBar, duplicate::kProgressLabel};
    case CopyEngine::Split:
        return {split::kProgressBar, split::kProgressLabel};
    case CopyEngine::Rebuild:
        return {rebuild_ctl::kProgress, rebuild_ctl::kProgressLabel};
    case CopyEngine::Synchronize:
        return {sync_ctl::kProgress, sync_ctl::kProgressLabel};
    }
    return {};
}

std::unique_ptr<ResumedCopy> StartResumedCopy(const EngineContext& context,
                                              const CopyJournal& journal, ResumeTarget target) {
    // The request lives beside the engine on the heap because the engine reads it while it runs.
    // It is declared before the engine in ResumedCopy and so is destroyed after it.
    auto copy = std::make_unique<ResumedCopy>();
    copy->kind = journal.engine;
    RaidInventory& inventory = context.inventory;
    const ControllerRecord& ctrl =
        inventory.controllers[static_cast<std::size_t>(target.controller)];
    const ArrayRecord& array = ctrl.arrays[static_cast<std::size_t>(target.array)];
    // The request the creation page had built, as far as the array on the disks tells it.
    CreateRequest& r = copy->request;
    r.controller = static_cast<std::uint8_t>(target.controller);
    r.type = array.type;
    r.setId = array.setId;
    r.blockSize = array.blockSize;
    r.memberCount = static_cast<std::uint8_t>(std::min<std::size_t>(journal.disks.size(), 4));
    // Journal order puts the source first, so members[0], whose configured capacity is taken
    // below, is the disk being copied or split.
    for (std::size_t k = 0; k < r.memberCount; ++k)
        r.members[k] = indexOf(journal.disks[k]);
    r.capacity = ctrl.disks[r.members[0]].configCapacity;
    // The creation page's engines open their dialog first, then carry on from the journal.
    const auto resumeFromPage = [&](auto engine) {
        // When the dialog cannot be initialised nothing is resumed, but the engine is still handed
        // over; the caller learns the outcome from succeeded().
        if (engine->initDialog())
            engine->resume(journal);
        copy->engine = std::move(engine);
    };
    switch (journal.engine) {
    case CopyEngine::Duplicate:
        CheckSourceFits(inventory, r); // dataSize, as the page computed it
        resumeFromPage(std::make_unique<MirrorDuplicate>(context, copy->request));
        break;
    case CopyEngine::Split:
        resumeFromPage(std::make_unique<StripeSplit>(context, copy->request));
        break;
    case CopyEngine::Rebuild: {
        // The rebuild takes the array's index instead of the request and is resumed without a
        // separate opening step.
        auto engine = std::make_unique<Rebuild>(context, target.array);
        engine->resume(journal);
        copy->engine = std::move(engine);
        break;
    }
    case CopyEngine::Synchronize: {
        SyncPairs pairs;
        const std::size_t n = journal.sourceCount;
        // Slot k holds a source and slot k + 2 its target. Four journaled disks (n = 2) fill slots
        // 0 and 2 from disks 0 and 2, then 1 and 3 from disks 1 and 3; two disks (n = 1) fill only
        // slots 0 and 2.
        for (std::size_t k = 0; k < n && k < 2; ++k) {
            pairs.disks[k] = indexOf(journal.disks[k]);
            pairs.disks[k + 2] = indexOf(journal.disks[n + k]);
        }
        auto engine = std::make_unique<Synchronize>(context, target.array, pairs);
        if (engine->initialise())
            engine->resume(journal);
        copy->engine = std::move(engine);
        break;
    }
    }
    return copy;
}

} // namespace kov
