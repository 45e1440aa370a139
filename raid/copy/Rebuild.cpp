/*
 * Drives the dialog that rebuilds a degraded RAID 1, RAID 5 or RAID 0/1 array onto chosen single
 * disks, from the choice of disks to the final driver refresh. A fresh run goes from initialise()
 * through start(), which checks the choice, opens the journal, writes the new configuration and
 * hands the members to the driver; resume() fills the same job from a journal and goes straight to
 * the copy. The copy runs in a worker that shares the CopyJob with the dialog: the worker reports
 * through doneSectors and finished, and the dialog stops it by clearing running. Timer ticks carry
 * control between the stages: reload awaited, copy in progress, finish or cancel. configWritten_
 * and awaitingReload_ tell a stop how much has to be undone, so they must change together with the
 * disks.
 */
#include "raid/copy/Rebuild.h"

#include "library/SectorIo.h"
#include "raid/copy/CopyProgress.h"
#include "raid/copy/CutShortTexts.h"
#include "raid/copy/Raid5Rebuild.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildPairCopy.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/DiskSizeRule.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace kov {

namespace {

constexpr std::chrono::milliseconds kRebuildTimerPeriod{1000};

// Index of the member entry that holds slot `s` (entries are the present slots, compacted).
std::size_t entryForSlot(const std::array<std::uint8_t, 4>& slotPresent, int s) {
    std::size_t e = 0;
    for (int k = 0; k < s; ++k)
        e += slotPresent[static_cast<std::size_t>(k)] != 0 ? 1 : 0;
    return e;
}

} // namespace

// Both ports may be null: each use of them tests the pointer first, and without `lists` the
// candidates are still kept and can be chosen through addDisk().
Rebuild::Rebuild(EngineContext context, int arrayIndex, DeletePageHooks* deletePage,
                 RebuildListPort* lists)
    : CopyDialog(std::move(context)), arrayIndex_(arrayIndex), deletePage_(deletePage),
      lists_(lists) {}

Rebuild::~Rebuild() {
    DestroyDialog(
        {kRebuildWaitTimer, kRebuildProgressTimer, kRebuildCancelTimer, kRebuildFinishTimer});
    if (deletePage_ != nullptr)
        deletePage_->RefreshDeletePage();
}

std::uint32_t Rebuild::now() {
    return services().clock.nowSeconds();
}

// Creates the job and copies into it what the later steps need from the array record. Sources,
// targets and sizes are left to the caller. Null means that no job could be created; otherwise the
// result points into the controller's own record and is not a copy.
const ArrayRecord* Rebuild::openJob() {
    if (!CreateJob(text::kRebuildJobFail))
        return nullptr;
    CopyJob& job = jobRef();
    const ControllerRecord& ctrl = controller();
    const ArrayRecord& array = ctrl.arrays[static_cast<std::size_t>(arrayIndex_)];
    name_ = RecordString(array.name.data(), array.name.size());
    view().setText(rebuild_ctl::kTitle, FormatText(text::kRebuildTitle, name_.c_str()));
    job.arrayType = array.type;
    job.setId = array.setId;
    job.blockSize = array.blockSize;
    job.memberCount = array.memberCount;
    job.family = ctrl.family;
    return &array;
}

// The order matters: the sources must be known before fillSizes(), which takes the capacity from
// the first of them, and the note comes last because it prints the sizes and the number of disks
// needed.
bool Rebuild::initialise() {
    const ArrayRecord* opened = openJob();
    if (!opened)
        return false;
    const ArrayRecord& array = *opened;
    CopyJob& job = jobRef();
    ControllerRecord& ctrl = controller();

    SingleDiskTable table;
    std::array<std::uint8_t, 4> candidateDisks{kUnset8, kUnset8, kUnset8, kUnset8};
    if (CollectSingleDisks(inventory(), table, view().owner())) {
        // At most four candidates are offered, the size of the arrays they are kept in; with six
        // single disks the last two are not listed.
        candidateCount_ = std::min<std::uint8_t>(table.count, 4);
        for (std::size_t i = 0; i < candidateCount_; ++i) {
            candidates_[i] = {table.entries[i].disk, kCandidateAvailable};
            candidateDisks[i] = table.entries[i].disk;
        }
    }
    RememberTargets(arrayIndex_, candidateDisks);
    fillLists();

    presentMembers_ = std::min<std::uint8_t>(array.presentMembers, 4);
    slotPresent_ = array.slotPresent;
    switch (array.type) {
    case kTypeRaid1:
    case kTypeRaid5:
        disksNeeded_ = 1;
        break;
    case kTypeRaid01:
        // One new disk for each missing member: with three of four present, 1; with two present,
        // 2.
        disksNeeded_ = static_cast<std::uint8_t>(4 - std::min<int>(presentMembers_, 4));
        break;
    default:
        disksNeeded_ = 0;
        break;
    }

    // Source slots: the surviving members.
    if (array.type == kTypeRaid01) {
        // A RAID 0/1 can be copied only from a half that is whole, slots 0 and 1 or slots 2 and 3.
        // If neither is, the sources stay empty and start() refuses before anything is written.
        // With slots {0, 1, 1, 1} the source half is 2 and 3, found at entries 1 and 2.
        int first = -1;
        if (slotPresent_[0] && slotPresent_[1])
            first = 0;
        else if (slotPresent_[2] && slotPresent_[3])
            first = 2;
        if (first >= 0) {
            for (int k = 0; k < 2; ++k) {
                const std::size_t e = entryForSlot(slotPresent_, first + k);
                MemberSlot s = MakeMemberSlot(ctrl, array.members[e].diskIndex);
                s.slot = static_cast<std::uint8_t>(first + k);
                job.sources[static_cast<std::size_t>(k)] = s;
            }
        }
    } else {
        for (std::size_t k = 0; k < presentMembers_; ++k) {
            // Stops at the first unset entry, so the sources stay contiguous from slot 0.
            if (array.members[k].diskIndex == kUnset8)
                break;
            job.sources[k] = MakeMemberSlot(ctrl, array.members[k].diskIndex);
        }
    }

    fillSizes();
    view().setText(rebuild_ctl::kNote, noteText());
    return true;
}

// Needs the sources in place, since the capacity is read from the first source's disk and is 0
// without one. For mirrored types totalSectors is provisional here: start() and resume() replace
// it with the pair lengths once the targets are known.
void Rebuild::fillSizes() {
    CopyJob& job = jobRef();
    const ControllerRecord& ctrl = controller();
    const ArrayRecord& array = ctrl.arrays[static_cast<std::size_t>(arrayIndex_)];
    const std::uint32_t capacity =
        job.sources[0].empty() ? 0 : ctrl.disks[job.sources[0].diskIndex].configCapacity;
    job.arrayCapacity = capacity;
    if (array.type == kTypeRaid5) {
        job.raid5LogStart = array.raid5LogStart;
        job.raid5LogLength = array.raid5LogLength;
        // One missing value is enough to replace both, so that start and length come from the same
        // sector. If the read fails, the values stay as they were.
        if ((job.raid5LogStart == kUnset32 || job.raid5LogLength == kUnset32) &&
            !job.sources[0].empty()) {
            // The driver did not report the log region: take it from the members' sector.
            SectorBytes bytes{};
            const MemberSlot& s = job.sources[0];
            if (ReadSectors(services(), job.pathText(), s.port, s.subport, bytes, s.configLba)) {
                const RaidConfigSector sector = parseConfigSector(bytes);
                job.raid5LogStart = sector.raid5LogStart;
                job.raid5LogLength = sector.raid5LogLength;
            }
        }
        // A RAID 5 member holds the array's capacity divided by the number of members less one: 3
        // members and 600 sectors give 300 each. The test keeps a count of 0 or 1 away from the
        // division.
        job.totalSectors = job.memberCount > 1 ? capacity / (job.memberCount - 1u) : 0u;
    } else {
        job.totalSectors = capacity;
    }
}

// Rebuilds the state that start() would have left behind, without asking for disks or writing the
// configuration again. The sources and targets must be filled before the sizes and pair lengths
// are computed, and the disks claimed before the survivor's sector is read through the claim.
bool Rebuild::resume(const CopyJournal& journal) {
    const ArrayRecord* opened = openJob();
    if (!opened)
        return false;
    const ArrayRecord& array = *opened;
    CopyJob& job = jobRef();
    ControllerRecord& ctrl = controller();
    enableChoice(false);
    // The rebuilt configuration is on the disks, so the array lists every member in slot
    // order; the journal tells the survivors (sources) from the disks being written.
    const auto slotOf = [&](std::uint8_t disk) {
        for (std::size_t e = 0; e < kMembersPerArray; ++e)
            if (array.members[e].diskIndex == disk)
                return static_cast<std::uint8_t>(e);
        return kUnset8;
    };
    // The journal lists the sources first and the targets after them, so entry i is target i -
    // sourceCount. With one source, entry 1 is target 0.
    for (std::size_t i = 0; i < journal.disks.size() && i < 2 * kMembersPerArray; ++i) {
        const JournalDisk& d = journal.disks[i];
        MemberSlot slot =
            MakeMemberSlot(ctrl, static_cast<std::uint8_t>(diskIndexOf(d.port, d.subport)));
        slot.slot = slotOf(slot.diskIndex);
        if (i < journal.sourceCount) {
            job.sources[i] = slot;
        } else if (i - journal.sourceCount < kMembersPerArray) {
            // Which target held a member of the broken half is not recorded; a stop treats
            // every target as new.
            slot.needsRebuild = 1;
            job.targets[i - journal.sourceCount] = slot;
        }
    }
    presentMembers_ = journal.sourceCount;
    members_ = {};
    for (std::size_t e = 0; e < std::min<std::size_t>(array.memberCount, kMembersPerArray); ++e) {
        members_.disks[e] = MakeMemberSlot(ctrl, array.members[e].diskIndex);
        // The position of the new disk is that of the member whose disk is the first target.
        if (members_.disks[e].diskIndex == job.targets[0].diskIndex)
            members_.newDiskPosition = static_cast<int>(e);
        members_.count = static_cast<std::uint8_t>(e + 1);
    }
    fillSizes();
    if (job.arrayType != kTypeRaid5) {
        const auto lengths = MirrorPairLengths(job);
        job.totalSectors = lengths[0] + lengths[1];
    }
    if (!JournalAdopt(journal) || !claimMembers()) {
        EndDialog();
        return false;
    }
    // The undo of a stop puts this sector back on the survivors.
    const MemberSlot& first = job.sources[0];
    ReadSectors(services(), claim(), first.port, first.subport, savedSector_, first.configLba);
    // The configuration was written before the interruption; without this flag a stop that comes
    // while the worker is not running would end the dialog and leave the rebuilt configuration in
    // place.
    configWritten_ = true;
    // Clamped so that a journal position past the end leaves nothing to copy instead of a count
    // beyond the total.
    job.doneSectors = std::min(journal.position, job.totalSectors.load());
    startCopy();
    return true;
}

// The size shown is what one new disk must take: half of the capacity for RAID 0/1, totalSectors
// for the other types. The default text serves until a job exists.
std::string Rebuild::noteText() const {
    const CopyJob* j = job();
    if (j == nullptr)
        return text::kRebuildNoteDefault;
    if (j->arrayType == kTypeRaid01) {
        const std::string gb = FormatGigabytes("%6.2f GB", j->arrayCapacity / 2);
        return FormatText(text::kRebuildNoteRaid01, name_.c_str(), int{disksNeeded_}, gb.c_str(),
                          gb.c_str());
    }
    const std::string gb = FormatGigabytes("%6.2f GB", j->totalSectors);
    return FormatText(text::kRebuildNoteMirror, name_.c_str(), int{disksNeeded_}, gb.c_str(),
                      gb.c_str());
}

std::string Rebuild::candidateLine(std::uint8_t disk) const {
    const ControllerRecord& ctrl = const_cast<Rebuild*>(this)->controller(); // read only
    const DiskRecord& d = ctrl.disks[disk];
    const std::string model = RecordString(d.model.data(), d.model.size());
    const std::string cap = RecordString(d.capacityText.data(), d.capacityText.size());
    // The port is checked against the table's size before it is used as an index. Ports and
    // subports count from 0 in the records and from 1 in the text.
    const bool pm =
        ctrl.family == 4 && d.port < kPortsPerController && ctrl.ports[d.port].pmAttached != 0;
    if (pm)
        return FormatText(text::kCandidateLinePm, model.c_str(), cap.c_str(), d.port + 1,
                          d.subport + 1);
    return FormatText(text::kCandidateLine, model.c_str(), cap.c_str(), d.port + 1);
}

// Both lists are views of the same candidates, divided by state, so a row number is not a
// candidate index. With disks 2, 5 and 7 and disk 5 selected, row 1 of the available list is disk
// 7. Each item therefore carries its disk.
std::vector<ListItem> Rebuild::listItems(int control) const {
    const std::uint8_t state =
        control == rebuild_ctl::kSelectedList ? kCandidateSelected : kCandidateAvailable;
    std::vector<ListItem> items;
    for (std::size_t i = 0; i < candidateCount_; ++i) {
        if (candidates_[i].state == state)
            items.push_back({candidateLine(candidates_[i].disk), candidates_[i].disk});
    }
    return items;
}

void Rebuild::fillLists() {
    // Refilling empties the lists, and with them their selections.
    availableSel_ = kUnset8;
    selectedSel_ = kUnset8;
    if (lists_ != nullptr) {
        lists_->fillList(rebuild_ctl::kAvailableList, listItems(rebuild_ctl::kAvailableList));
        lists_->fillList(rebuild_ctl::kSelectedList, listItems(rebuild_ctl::kSelectedList));
    }
}

// An index outside the list is ignored and leaves the earlier selection. The disk is remembered
// along with the row, because add() finds the candidate by disk.
void Rebuild::selectAvailable(int index) {
    const auto items = listItems(rebuild_ctl::kAvailableList);
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return;
    availableSel_ = static_cast<std::uint8_t>(index);
    currentDisk_ = items[static_cast<std::size_t>(index)].disk;
}

void Rebuild::selectSelected(int index) {
    const auto items = listItems(rebuild_ctl::kSelectedList);
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return;
    selectedSel_ = static_cast<std::uint8_t>(index);
    currentDisk_ = items[static_cast<std::size_t>(index)].disk;
}

void Rebuild::add() {
    // The test against candidateCount_ turns the call away when no row is picked, as after each
    // refill. Once the copy runs the choice is fixed.
    if (job() == nullptr || availableSel_ >= candidateCount_ || job()->running != 0)
        return;
    for (std::size_t i = 0; i < candidateCount_; ++i) {
        if (candidates_[i].disk == currentDisk_)
            candidates_[i].state = kCandidateSelected;
    }
    fillLists();
}

void Rebuild::remove() {
    if (job() == nullptr || selectedSel_ >= candidateCount_ || job()->running != 0)
        return;
    for (std::size_t i = 0; i < candidateCount_; ++i) {
        if (candidates_[i].disk == currentDisk_)
            candidates_[i].state = kCandidateAvailable;
    }
    fillLists();
}

// Takes the same path as a user who picks a row and presses the button. True says that the disk
// was in the available list; add() reports nothing back.
bool Rebuild::addDisk(std::uint8_t disk) {
    const auto items = listItems(rebuild_ctl::kAvailableList);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].disk == disk) {
            selectAvailable(static_cast<int>(i));
            add();
            return true;
        }
    }
    return false;
}

void Rebuild::enableChoice(bool enabled) {
    view().enableButton(rebuild_ctl::kAdd, enabled);
    view().enableButton(rebuild_ctl::kRemove, enabled);
    view().enableButton(rebuild_ctl::kStart, enabled);
}

// Target k is the mirror of source k, so for RAID 0/1 the targets are the other half in the same
// order: sources 0 and 1 give slots 2 and 3, sources 2 and 3 give slots 0 and 1. False when a
// required target is empty.
bool Rebuild::fillTargets() {
    CopyJob& job = jobRef();
    ControllerRecord& ctrl = controller();
    const ArrayRecord& array = ctrl.arrays[static_cast<std::size_t>(arrayIndex_)];
    job.targets = {};
    if (job.arrayType == kTypeRaid01) {
        const int first = job.sources[0].slot;
        std::size_t nextChosen = 0;
        for (int k = 0; k < 2; ++k) {
            const int s = (first + 2 + k) % 4;
            MemberSlot t;
            // A member of the broken half that is still present is copied onto again, and only a
            // missing slot uses up a chosen disk. With slot 2 present and slot 3 missing, target 0
            // is the old member and target 1 is chosen_[0].
            if (slotPresent_[static_cast<std::size_t>(s)] != 0) {
                t = MakeMemberSlot(ctrl, array.members[entryForSlot(slotPresent_, s)].diskIndex);
                t.needsRebuild = 0;
            } else {
                t = MakeMemberSlot(ctrl, chosen_[nextChosen++]);
                t.needsRebuild = 1;
            }
            t.slot = static_cast<std::uint8_t>(s);
            job.targets[static_cast<std::size_t>(k)] = t;
        }
        return !job.targets[0].empty() && !job.targets[1].empty();
    }
    job.targets[0] = MakeMemberSlot(ctrl, chosen_[0]);
    return !job.targets[0].empty();
}

bool Rebuild::sizeFits() const {
    const CopyJob& job = *this->job();
    // The end of the disk is kept for the configuration. A disk smaller than the reserve has no
    // room at all; a plain subtraction would wrap to a huge unsigned number and let it pass.
    auto room = [](const MemberSlot& t) {
        return t.capacity >= kConfigReserveSectors ? t.capacity - kConfigReserveSectors : 0u;
    };
    if (job.arrayType == kTypeRaid01) {
        // A new disk takes all that a member holds, which reaches past half of the capacity;
        // the copy then carries that much (it stops only at the smaller configuration
        // sector of the pair). A member that stays needs half of the capacity.
        const std::uint32_t half = job.arrayCapacity / 2;
        const std::uint32_t share = std::max(half, Raid01MemberShare(job.arrayCapacity));
        auto fits = [&](const MemberSlot& t) {
            return (t.needsRebuild != 0 ? share : half) <= room(t);
        };
        return fits(job.targets[0]) && fits(job.targets[1]);
    }
    std::uint64_t needed = job.totalSectors;
    if (job.arrayType == kTypeRaid5) {
        // The new member also carries the log region, which must stay clear of its
        // configuration sector.
        needed =
            std::max<std::uint64_t>(needed, std::uint64_t{job.raid5LogStart} + job.raid5LogLength);
    }
    return needed <= room(job.targets[0]);
}

// Everything up to the confirmation only checks and can be tried again, so those exits enable the
// buttons once more. From the confirmation on, a refusal or failure ends the dialog. The disk
// writes come after the claim and the journal, so an interrupted rebuild can be found and resumed.
void Rebuild::start() {
    if (job() == nullptr)
        return;
    CopyJob& job = jobRef();
    enableChoice(false);
    chosen_ = {kUnset8, kUnset8, kUnset8, kUnset8};
    std::size_t n = 0;
    for (std::size_t i = 0; i < candidateCount_; ++i) {
        if (candidates_[i].state == kCandidateSelected)
            chosen_[n++] = candidates_[i].disk;
    }
    if (n == 0) {
        Ask(text::kSelectRebuildDisk, text::kRebuildErrorCaption, MsgButtons::Ok,
            MsgIcon::Exclamation);
        enableChoice(true);
        return;
    }
    // The number must match exactly, because fillTargets() takes one chosen disk for each missing
    // slot. For an array type that cannot be rebuilt disksNeeded_ is 0, so any choice is refused
    // here.
    if (n != disksNeeded_) {
        Ask(FormatText(text::kNeedsDisks, int{disksNeeded_}), text::kRebuildErrorCaption,
            MsgButtons::Ok, MsgIcon::Exclamation);
        enableChoice(true);
        return;
    }
    if (const auto refusal = LargeDiskRefusal(controller(), std::span(chosen_.data(), n))) {
        Ask(*refusal, text::kRebuildErrorCaption, MsgButtons::Ok, MsgIcon::Exclamation);
        enableChoice(true);
        return;
    }
    if (job.sources[0].empty() || !fillTargets()) {
        enableChoice(true); // not a rebuildable array; nothing is written
        return;
    }
    if (!sizeFits()) {
        Ask(text::kInsufficientSize, text::kInsufficientSizeCaption, MsgButtons::Ok,
            MsgIcon::Exclamation);
        enableChoice(true);
        return;
    }
    if (Ask(FormatText(text::kRebuildConfirm, name_.c_str()), text::kConfirmingCaption,
            MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes) {
        EndDialog();
        return;
    }
    // Asked after the confirmation, because the question can stay open for a long time while the
    // disks change.
    if (!TargetsStillHeld(std::span(chosen_.data(), n))) {
        EndDialog();
        return;
    }
    // The pair lengths depend on both ends, so they can be had only now that the targets are
    // chosen. The total for progress is the sum of the two pairs.
    if (job.arrayType != kTypeRaid5) {
        const auto lengths = MirrorPairLengths(job);
        job.totalSectors = lengths[0] + lengths[1];
    }
    members_ = BuildRebuildMembers(job, slotPresent_);
    // Set for RAID 5 on this first write only; finishRaid5() writes the configuration a second
    // time with it off.
    const bool staggered = job.arrayType == kTypeRaid5;
    // The journal is begun only if the claim succeeded, and before the first configuration sector
    // is written.
    if (!claimMembers() || !JournalBegin(CopyEngine::Rebuild, job.sources, job.targets, 0)) {
        EndDialog();
        return;
    }
    if (!WriteRebuildConfig(services(), claim(), job, members_, savedSector_, now(), staggered)) {
        JournalFinish(); // nothing was written
        if (!EndIfMachineLost(cut_short::kNothingWritten)) {
            Ask(text::kReadConfigFail, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
            EndDialog();
        }
        return;
    }
    configWritten_ = true;
    const auto disks = members_.diskIndices();
    // If the driver does not take the members, the old sectors go back without a stamp on the new
    // disk, since no chunk has been copied yet.
    if (!HandOffToDriver(std::span(disks.data(), members_.count), text::kRefreshBeforeRebuildFail,
                         kRebuildWaitTimer, kRebuildTimerPeriod)) {
        if (ended() || !UndoRebuild(false))
            return; // the machine is lost
        // Keep the records in step with the disks, which hold the old sectors again.
        for (std::size_t i = 0; i < members_.count; ++i)
            inventory().readDiskConfig(job.controllerIndex, disks[i]);
        EndDialog();
        return;
    }
    // The copy does not start here: onTimer() starts it when kRebuildWaitTimer finds the reload
    // done, or puts the old sectors back if a stop came first.
    awaitingReload_ = true;
}

void Rebuild::startCopy() {
    if (jobRef().arrayType == kTypeRaid5)
        StartWorker([this] { workerRaid5(); }, kRebuildProgressTimer);
    else
        StartWorker([this] { workerMirror(); }, kRebuildProgressTimer);
}

// Covers the survivors as well as the disks being written, so the job's sources and targets must
// be filled before the call.
bool Rebuild::claimMembers() {
    const CopyJob& job = jobRef();
    std::vector<MemberSlot> disks(job.sources.begin(), job.sources.end());
    disks.insert(disks.end(), job.targets.begin(), job.targets.end());
    return ClaimDisks(disks);
}

// One text for each combination of the two ends: the subport is shown only for an end with
// pmAttached set.
std::string Rebuild::pairText(int pair, std::uint32_t remaining) const {
    const CopyJob& job = *this->job();
    const MemberSlot& s = job.sources[static_cast<std::size_t>(pair)];
    const MemberSlot& t = job.targets[static_cast<std::size_t>(pair)];
    const double gb = SectorsToGigabytes(remaining);
    const int sp = s.port + 1, ss = s.subport + 1, tp = t.port + 1, ts = t.subport + 1;
    if (s.pmAttached && t.pmAttached)
        return FormatText(text::kPairPmPm, sp, ss, tp, ts, gb);
    if (s.pmAttached)
        return FormatText(text::kPairPmDisk, sp, ss, tp, gb);
    if (t.pmAttached)
        return FormatText(text::kPairDiskPm, sp, tp, ts, gb);
    return FormatText(text::kPairDiskDisk, sp, tp, gb);
}

void Rebuild::workerMirror() {
    PairCopyHooks hooks;
    hooks.openingText = [this](int k, std::uint32_t r) {
        return pairText(k, r);
    };
    hooks.progressText = hooks.openingText;
    RunMirrorPairWorker(text::kAllocMirrorRebuild, rebuild_ctl::kProgressLabel, std::move(hooks),
                        FormatText(text::kMirrorRebuildDone, 0.0));
}

// Recomputes the new member chunk by chunk from the survivors. Each return after the
// WorkerMayRun() test lowers workerAlive by one, and a new exit must do the same.
void Rebuild::workerRaid5() {
    CopyJob& job = jobRef();
    if (!WorkerMayRun())
        return;
    TransferBuffer buffers[3];
    const char* messages[3] = {text::kAllocRaid5Buf1, text::kAllocRaid5Buf2, text::kAllocRaid5Buf3};
    for (int i = 0; i < 3; ++i) {
        buffers[i] = AllocateChunkBuffer();
        if (!buffers[i]) {
            WorkerMessage(messages[i], kCaptionAllocError, MsgButtons::Ok, MsgIcon::None);
            for (auto& b : buffers)
                b.reset();
            job.workerAlive -= 1;
            return;
        }
    }
    const std::span<std::uint8_t> a(buffers[0].get(), kChunkBytes);
    const std::span<std::uint8_t> b(buffers[1].get(), kChunkBytes);
    const std::span<std::uint8_t> x(buffers[2].get(), kChunkBytes);
    // Reading ahead takes two buffers per survivor; without them, chunk by chunk.
    const std::size_t wanted = 2 * Raid5Survivors(job);
    // The read-ahead keeps a view of `sets` and of the memory that `more` owns. Both are declared
    // before it and so outlive it, and `sets` must not change once it is created.
    std::vector<TransferBuffer> more;
    std::vector<std::span<std::uint8_t>> sets{a, b, x};
    while (sets.size() < wanted) {
        TransferBuffer extra = AllocateChunkBuffer();
        if (!extra)
            break;
        sets.emplace_back(extra.get(), kChunkBytes);
        more.push_back(std::move(extra));
    }
    std::optional<Raid5ReadAhead> readAhead;
    if (sets.size() >= wanted) {
        sets.resize(wanted);
        readAhead.emplace(services(), claim(), job, sets);
    }

    // doneSectors is 0, or where a resumed copy carries on.
    job.currentLba = job.doneSectors.load();
    const std::uint32_t total = job.totalSectors;
    // A position at or past the end gives 0 here; an unclamped subtraction would wrap to nearly
    // 2^32 sectors.
    std::uint32_t remaining = total - std::min(total, job.currentLba.load());
    WorkerText(rebuild_ctl::kProgressLabel, FormatGigabytes(text::kRaid5Remaining, remaining));
    TextThrottle throttle(51);
    int failures = 0;
    while (remaining > 0) {
        if (throttle.due())
            WorkerText(rebuild_ctl::kProgressLabel,
                       FormatGigabytes(text::kRaid5Remaining, remaining));
        const std::uint32_t count = std::min(remaining, kChunkSectors);
        // Tested before each attempt, so a stop also ends a run of repeated failures.
        if (job.running == 0) {
            job.workerAlive -= 1;
            return;
        }
        throttle.attempted();
        const std::uint32_t lba = job.currentLba;
        // Records the start of the chunk that is about to be written, so a resume repeats that
        // chunk and does not skip it.
        JournalReach(lba, false);
        // The two chunks read ahead shrink to 0 at the end. With chunks of 128 and 300 sectors
        // left, the counts are 128, 128 and 44; with 100 left they are 100, 0 and 0.
        const std::uint32_t nextCount = std::min(remaining - count, kChunkSectors);
        const std::uint32_t afterCount = std::min(remaining - count - nextCount, kChunkSectors);
        if (!(readAhead ? readAhead->chunk(lba, count, lba + count, nextCount,
                                           lba + count + nextCount, afterCount)
                        : ReconstructChunk(services(), claim(), job, lba, count, a, b, x))) {
            // Comes before the failure count, so a lost machine does not lead to retries and a
            // question that no answer can help.
            if (services().io.lost()) {
                job.workerAlive -= 1; // no chunk gets through any more: the dialog ends
                return;
            }
            // Failures add up over the whole copy, since a good chunk does not reset them. Within
            // the budget the same chunk is tried again; one more failure asks the user and
            // restarts the count. Ignore falls through to the lines below, which pass over the
            // chunk and count it as done; other answers retry it.
            if (++failures <= kCopyFailureBudget)
                continue;
            failures = 0;
            if (PromptCopyFailure() != MsgAnswer::Ignore)
                continue;
        }
        job.currentLba = lba + count;
        job.doneSectors += count;
        remaining -= count;
    }
    if (job.doneSectors < total) {
        WorkerMessage(kCopyNotFinished, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
    } else {
        WorkerText(rebuild_ctl::kProgressLabel, FormatText(text::kRaid5Done, 0L));
        // Set only after the last chunk and text: the progress tick takes it as the sign to finish
        // the array.
        job.finished = 1;
    }
    job.workerAlive -= 1;
}

void Rebuild::onTimer(TimerId id) {
    if (job() == nullptr)
        return;
    switch (id) {
    case kRebuildWaitTimer:
        if (ReloadTick(kRebuildWaitTimer)) {
            // Cleared before either branch, because from here on a stop has no reload to wait for
            // and must act at once.
            awaitingReload_ = false;
            if (stopAfterReload_)
                RestoreAfterStop();
            else
                startCopy();
        }
        break;
    case kRebuildProgressTimer:
        ShowProgress(rebuild_ctl::kProgress, kCapRebuild);
        if (jobRef().finished != 0) {
            // Stopped first, because finished stays set and a further tick would begin the
            // completion a second time.
            timers().stopTimer(kRebuildProgressTimer);
            if (jobRef().arrayType == kTypeRaid5)
                finishRaid5();
            else
                finishMirror();
        } else {
            EndIfMachineLost(); // the worker has left or leaves at its next chunk
        }
        break;
    case kRebuildCancelTimer:
        if (ReloadTick(kRebuildCancelTimer)) {
            cancelled_ = true;
            Ask(text::kRebuildCancelled, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
            EndDialog();
        }
        break;
    case kRebuildFinishTimer:
        if (ReloadTick(kRebuildFinishTimer)) {
            EndWithSuccess(rebuild_ctl::kProgress, text::kRebuildSucceed);
        }
        break;
    default:
        break;
    }
}

// No log or second configuration write is needed for a mirror, so the array records are read again
// and the dialog ends without waiting for another reload.
void Rebuild::finishMirror() {
    const CopyJob& job = jobRef();
    configWritten_ = false;
    const int slots = job.family == 2 ? 4 : 8;
    for (int a = 0; a < slots; ++a)
        inventory().refreshArray(job.controllerIndex, a, false);
    if (deletePage_ != nullptr)
        deletePage_->RefreshDeletePage();
    JournalFinish();
    EndWithSuccess(rebuild_ctl::kProgress, text::kRebuildSucceed);
}

// The log comes first, then the final configuration, and the journal is closed only after both, so
// a loss in between can still be resumed. Success is announced by the tick of kRebuildFinishTimer
// once the driver has reloaded.
void Rebuild::finishRaid5() {
    CopyJob& job = jobRef();
    configWritten_ = false;
    UpdateRaid5Log(); // its outcome does not stop the completion
    WriteRebuildConfig(services(), claim(), job, members_, savedSector_, now(), false);
    if (EndIfMachineLost())
        return;      // the journal has the resume write the log and the configuration again
    JournalFinish(); // the new member is complete and the final configuration written
    const auto disks = members_.diskIndices();
    if (!HandOffToDriver(std::span(disks.data(), members_.count), text::kRefreshNormalRaid5Fail,
                         kRebuildFinishTimer, kRebuildTimerPeriod))
        EndDialog();
}

// Writes to the survivors and the new member alike. False means that no buffer could be had;
// pieces skipped after repeated failures do not change the result.
bool Rebuild::UpdateRaid5Log() {
    const CopyJob& job = jobRef();
    auto buffer = services().allocator.allocate(kChunkBytes);
    if (!buffer) {
        Ask(text::kAllocRaid5Log, kCaptionAllocError, MsgButtons::Ok, MsgIcon::None);
        return false;
    }
    // Every bit of every log sector set: the driver trusts no parity it logged before.
    WriteRaid5LogRegion(services(), claim(), std::span(members_.disks.data(), members_.count),
                        job.raid5LogStart, job.raid5LogLength,
                        std::span(buffer.get(), kChunkBytes));
    return true;
}

// Ends the dialog at once if nothing has to be undone. Otherwise the worker is told to leave, and
// the old sectors go back either here or, while a reload is pending, from a later tick of
// kRebuildWaitTimer.
void Rebuild::StopRebuild() {
    if (job() == nullptr) {
        EndDialog();
        return;
    }
    CopyJob& job = jobRef();
    // Under way: the rebuilt configuration is on the disks and the copy has not completed,
    // whether the worker runs already or the reload before it is still awaited.
    const bool underWay = (job.running != 0 || configWritten_) && job.finished == 0;
    if (!underWay) {
        EndDialog();
        return;
    }
    view().enableButton(rebuild_ctl::kStart, false);
    view().enableButton(rebuild_ctl::kAdd, false);
    view().enableButton(rebuild_ctl::kRemove, false);
    job.running = 0;
    timers().stopTimer(kRebuildProgressTimer);
    if (awaitingReload_) {
        // The driver may still be re-reading the rebuilt sectors: it refuses another refresh
        // until it is done, and may take them up after all. Let that reload finish (timer 33
        // goes on), then put the old sectors back.
        stopAfterReload_ = true;
        // Tried once right away, as the reload may already be over; if not, onTimer() takes over
        // from the flag set above.
        if (!ReloadTick(kRebuildWaitTimer))
            return;
        awaitingReload_ = false;
    }
    WaitForWorkerQuiet(); // no chunk is written while the sectors are put back
    RestoreAfterStop();
}

// Puts the old configuration back and, with `stamp`, stamps the boot sector of the disks the copy
// was writing. False means only that the machine was lost; a failed restore is reported to the
// user, keeps the journal and still returns true.
bool Rebuild::UndoRebuild(bool stamp) {
    const CopyJob& job = jobRef();
    bool undone = RestoreRebuildConfig(services(), claim(), job, presentMembers_, savedSector_);
    configWritten_ = false;
    const auto stampDisk = [&](const MemberSlot& t) {
        // The stamp stands left of the && so that it is carried out even when an earlier step has
        // failed.
        undone = stampBootSector(services(), claim(), t.port, t.subport) && undone;
    };
    // In a RAID 0/1 only the new disks are stamped; a target marked as a member that stays is left
    // out.
    if (stamp && job.arrayType == kTypeRaid01) {
        for (const MemberSlot& t : job.targets) {
            if (!t.empty() && t.needsRebuild)
                stampDisk(t);
        }
    } else if (stamp && !job.targets[0].empty()) {
        stampDisk(job.targets[0]);
    }
    if (EndIfMachineLost())
        return false;
    // The journal goes only once the old sectors are back; else it tells the resume.
    if (undone)
        JournalFinish();
    else
        ReportRestoreFailed(text::kRestoreLeft);
    return true;
}

// Must run with the worker quiet and no reload pending. The driver is then told to read the old
// sectors, and the tick of kRebuildCancelTimer reports the cancellation and ends the dialog.
void Rebuild::RestoreAfterStop() {
    if (!UndoRebuild(true))
        return;
    const auto disks = members_.diskIndices();
    if (!HandOffToDriver(std::span(disks.data(), members_.count), text::kRefreshAfterRestoreFail,
                         kRebuildCancelTimer, kRebuildTimerPeriod))
        EndDialog();
}

void Rebuild::close() {
    stop();
    // While a stop waits for the reload the dialog has to live on, since its timer tick is what
    // puts the old sectors back.
    if (!stopAfterReload_ || !awaitingReload_) // else the stop ends the dialog once restored
        EndDialog();
}

} // namespace kov
