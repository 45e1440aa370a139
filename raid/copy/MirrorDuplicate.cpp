/*
 * Copies one disk onto another and declares the two as a mirror. start() claims the disks, begins
 * the journal, writes a configuration sector to both and hands them to the driver; kWaitTimer
 * polls until they are re-read and then starts CopyLoop on a worker thread. kProgressTimer watches
 * the shared job until finished is set. stop() clears running, undoes the mirror and leaves
 * kCancelTimer to wait for another re-read, while resume() goes straight to the worker.
 */
#include "raid/copy/MirrorDuplicate.h"

#include "library/ConfigSectorCodec.h"
#include "library/SectorIo.h"
#include "raid/copy/CopyChunk.h"
#include "raid/copy/CopyProgress.h"
#include "raid/copy/DiskDescription.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kov {

using namespace duplicate;

MirrorDuplicate::MirrorDuplicate(EngineContext context, const CreateRequest& request)
    : CopyDialog(std::move(context)), request_(request) {}

MirrorDuplicate::~MirrorDuplicate() {
    DestroyDialog({kWaitTimer, kProgressTimer, kCancelTimer});
}

bool MirrorDuplicate::initDialog() {
    if (!CreateJob(kJobFailed))
        return false;
    CopyJob& job = jobRef();
    job.controllerIndex = request_.controller;
    const ControllerRecord& c = controller();
    job.totalSectors = request_.dataSize;
    job.setId = request_.setId;
    job.arrayCapacity = request_.capacity;
    job.family = c.family;
    job.memberCount = 2;
    job.arrayType = kTypeRaid1;
    // The first member is the source and the second the target; swapped, the copy would overwrite
    // the disk that holds the data.
    job.sources[0] = MakeMemberSlot(c, request_.members[0]);
    job.targets[0] = MakeMemberSlot(c, request_.members[1]);
    CopyPhysicalDrivePath(job, c);
    RememberTargets(-1, request_.members);
    if (!job.sources[0].empty())
        view().setText(kSourceEdit, DescribeDisk(c, c.disks[job.sources[0].diskIndex]));
    if (!job.targets[0].empty())
        view().setText(kTargetEdit, DescribeDisk(c, c.disks[job.targets[0].diskIndex]));
    view().setProgress(kProgressBar, 0);
    return true;
}

RaidConfigSector MirrorDuplicate::ComposeMirrorSector(const CopyJob& job, std::uint32_t created,
                                                      std::uint8_t memberPort) {
    char name[40];
    // Only the low four bits of setId go into the name, so set 17 is named KovRaid1_SET1, while
    // fields.setId below keeps the value as it is.
    std::snprintf(name, sizeof name, "KovRaid1_SET%d", job.setId & 0xF);
    ConfigSectorFields fields;
    // Each port goes in one-based, the source from bit 20 and the target from bit 16: source port
    // 0 and target port 1 give 0x32000010 + 0x100000 + 0x20000 = 0x32120010. A target port of 15
    // would carry into the source's bits.
    fields.descriptor = 0x32000010u + (std::uint32_t{job.sources[0].port} + 1) * (1u << 20) +
                        (std::uint32_t{job.targets[0].port} + 1) * (1u << 16);
    fields.blockSize = 0;
    fields.created = created;
    fields.name = name;
    fields.memberPort = memberPort;
    fields.nonSync = 0;
    fields.setId = job.setId;
    fields.capacity = job.arrayCapacity;
    return composeConfigSector(fields);
}

bool MirrorDuplicate::WriteConfigSector(const MemberSlot& slot, const RaidConfigSector& sector) {
    const SectorBytes bytes = configSectorBytes(sector);
    return WriteSectors(services(), claim(), slot.port, slot.subport, bytes, slot.configLba);
}

void MirrorDuplicate::WriteMirrorConfig() {
    const CopyJob& job = jobRef();
    // Read once so that both sectors carry the same creation time; they differ only in memberPort.
    const std::uint32_t created = services().clock.nowSeconds();
    const MemberSlot& source = job.sources[0];
    const MemberSlot& target = job.targets[0];
    // The driver refresh that follows shows what took effect; a failed write is not reported.
    WriteConfigSector(
        source, ComposeMirrorSector(job, created, static_cast<std::uint8_t>(source.port + 1)));
    WriteConfigSector(
        target, ComposeMirrorSector(job, created, static_cast<std::uint8_t>(target.port + 1)));
}

bool MirrorDuplicate::ClearMirrorConfig() {
    const RaidConfigSector zero = zeroConfigSector();
    const bool source = WriteConfigSector(jobRef().sources[0], zero);
    const bool target = WriteConfigSector(jobRef().targets[0], zero);
    return source && target;
}

// False means only that the machine is lost. An undo that failed on a disk is reported, keeps the
// journal and still returns true, so the caller carries on.
bool MirrorDuplicate::UndoMirror(bool stamp) {
    CopyJob& job = jobRef();
    const MemberSlot& target = job.targets[0];
    bool undone = ClearMirrorConfig();
    if (stamp)
        undone = stampBootSector(services(), claim(), target.port, target.subport) && undone;
    if (EndIfMachineLost())
        return false;
    // The journal goes only once the disks are single again; else it tells the resume.
    if (undone)
        JournalFinish();
    else
        ReportRestoreFailed(kRestoreLeft);
    return true;
}

void MirrorDuplicate::start() {
    if (!job())
        return;
    view().enableButton(kStartButton, false);
    if (Ask(kConfirm, kCaptionConfirm, MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    CopyJob& job = jobRef();
    if (!TargetsStillHeld(std::array{job.sources[0].diskIndex, job.targets[0].diskIndex})) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    const std::array<MemberSlot, 2> pair{job.sources[0], job.targets[0]};
    // The journal must be saved before the first configuration write, or a program killed in
    // between would leave a declared mirror with no journal to resume from. A failed claim
    // short-circuits, so no journal is begun for disks that are not held.
    if (!ClaimDisks(pair) || !JournalBegin(CopyEngine::Duplicate, std::span(&job.sources[0], 1),
                                           std::span(&job.targets[0], 1), 0)) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    WriteMirrorConfig();
    const std::array<std::uint8_t, 2> disks{job.sources[0].diskIndex, job.targets[0].diskIndex};
    if (!HandOffToDriver(disks, kRefreshBeforeFailed, kWaitTimer,
                         std::chrono::milliseconds(kWaitPeriodMs))) {
        if (ended() || !UndoMirror(false))
            return; // the machine is lost
        // Keep the records in step with the disks, which are single disks again.
        for (std::uint8_t d : disks)
            inventory().readDiskConfig(job.controllerIndex, d);
        EndDialog();
        return;
    }
    waitingBeforeCopy_ = true;
}

void MirrorDuplicate::resume(const CopyJournal& journal) {
    if (!job())
        return;
    CopyJob& job = jobRef();
    view().enableButton(kStartButton, false);
    const std::array<MemberSlot, 2> pair{job.sources[0], job.targets[0]};
    // Adopting fails while another program's copy holds the journal, and then nothing is touched.
    // No configuration is written and no reload awaited on this path.
    if (!JournalAdopt(journal) || !ClaimDisks(pair)) {
        EndDialog();
        return;
    }
    // A position beyond the end is capped at totalSectors; CopyLoop then finds nothing remaining
    // and finishes.
    job.doneSectors = std::min(journal.position, job.totalSectors.load());
    StartWorker([this] { CopyLoop(); }, kProgressTimer);
}

void MirrorDuplicate::stop() {
    if (!job()) {
        EndDialog();
        return;
    }
    CopyJob& job = jobRef();
    view().enableButton(kStartButton, false);
    // The mirror is declared from the configuration write on; a stop while waiting for the
    // reload restores the disks as a stop during the copy does.
    const bool underWay = (job.running != 0 && job.finished == 0) || waitingBeforeCopy_;
    // Also taken when an earlier stop is waiting on kCancelTimer: running is 0 by then, and the
    // dialog ends without waiting for that reload.
    if (!underWay) {
        EndDialog();
        return;
    }
    // Cleared before WaitForWorkerQuiet, because the worker leaves when it tests running ahead of
    // its next chunk.
    job.running = 0;
    timers().stopTimer(kProgressTimer);
    if (waitingBeforeCopy_) {
        // The driver may still be re-reading the mirror's sectors: it refuses another refresh
        // until it is done, and may take the mirror up after all. Let that reload finish (the
        // wait timer goes on), then clear the sectors.
        stopAfterReload_ = true;
        // Polled once right away: if the reload is over, the restore runs from here, otherwise
        // onTimer runs it when kWaitTimer sees the end.
        if (!ReloadTick(kWaitTimer))
            return;
        waitingBeforeCopy_ = false;
    }
    // No chunk may still be in flight while the destination is cleared and stamped.
    WaitForWorkerQuiet();
    RestoreAfterStop();
}

void MirrorDuplicate::RestoreAfterStop() {
    const CopyJob& job = jobRef();
    if (!UndoMirror(true))
        return;
    const std::array<std::uint8_t, 2> disks{job.sources[0].diskIndex, job.targets[0].diskIndex};
    if (!HandOffToDriver(disks, kRefreshRestoreFailed, kCancelTimer,
                         std::chrono::milliseconds(kCancelPeriodMs)))
        EndDialog();
}

void MirrorDuplicate::close() {
    stop();
    // For a running copy stop() has already attempted the undo, so the dialog closes without
    // waiting for kCancelTimer.
    if (!stopAfterReload_ || !waitingBeforeCopy_) // else the stop ends the dialog once restored
        EndDialog();
}

void MirrorDuplicate::onTimer(TimerId id) {
    if (!job())
        return;
    CopyJob& job = jobRef();
    switch (id) {
    case kWaitTimer:
        if (ReloadTick(kWaitTimer)) {
            waitingBeforeCopy_ = false;
            if (stopAfterReload_)
                RestoreAfterStop();
            else
                StartWorker([this] { CopyLoop(); }, kProgressTimer);
        }
        break;
    case kProgressTimer:
        ShowProgress(kProgressBar, kCapDuplicate);
        if (job.finished != 0) {
            timers().stopTimer(kProgressTimer);
            JournalFinish();
            EndWithSuccess(kProgressBar, kSucceeded);
        } else {
            EndIfMachineLost(); // the worker has left or leaves at its next chunk
        }
        break;
    case kCancelTimer:
        if (ReloadTick(kCancelTimer)) {
            Ask(kCancelled, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
            EndDialog();
        }
        break;
    default:
        break;
    }
}

// Runs on the worker thread and reaches the dialog through WorkerText and WorkerMessage, not
// view(). Past the WorkerMayRun check each way out lowers workerAlive once; a new return must do
// the same or the count stays up.
void MirrorDuplicate::CopyLoop() {
    CopyJob& job = jobRef();
    if (!WorkerMayRun())
        return;
    // doneSectors is 0, or where a resumed copy carries on.
    job.currentLba = job.doneSectors.load();
    const std::uint32_t total = job.totalSectors;
    // The tail is not copied but is counted at the end: for instance, a total of 1000 with a tail
    // of 100 copies 900, and the 100 added after the loop reaches the total. The test keeps the
    // unsigned subtraction from wrapping when the total is smaller than the tail.
    const std::uint32_t length = total > kUncopiedTail ? total - kUncopiedTail : 0;
    std::uint32_t remaining = length - std::min(length, job.currentLba.load());
    WorkerText(kProgressLabel, FormatGigabytes(kAllCapacity, remaining));
    TransferBuffer buffer = AllocateChunkBuffer();
    if (!buffer) {
        WorkerMessage(kAllocFailed, kCaptionAllocError, MsgButtons::Ok, MsgIcon::None);
        job.workerAlive -= 1;
        return;
    }
    const std::span<std::uint8_t> bytes(buffer.get(), kChunkBytes);
    const MemberSlot source = job.sources[0];
    const MemberSlot target = job.targets[0];
    TextThrottle throttle(kTextEveryChunks);
    ChunkCopier copier(services(), claim(), source, target, bytes);
    std::uint32_t failures = 0;
    while (remaining > 0) {
        if (throttle.due())
            WorkerText(kProgressLabel, FormatGigabytes(kRemaining, remaining));
        const std::uint32_t count = std::min(remaining, kChunkSectors);
        if (job.running == 0) {
            job.workerAlive -= 1;
            return;
        }
        throttle.attempted();
        // Told before the chunk is moved, so the saved position does not run ahead of the copy; a
        // restart repeats chunks rather than skipping them.
        JournalReach(job.currentLba, false);
        const ChunkResult result = copier.copy(job.currentLba, count, job.currentLba + remaining);
        if (result == ChunkResult::Copied) {
            failures = 0;
        } else {
            ++failures;
            if (services().io.lost()) {
                job.workerAlive -= 1; // no chunk gets through any more: the dialog ends
                return;
            }
            const std::uint32_t limit =
                result == ChunkResult::ReadFailed ? kReadRetryLimit : kWriteRetryLimit;
            // A limit of 3 would mean three silent retries and a question at the fourth failure in
            // a row. Reads and writes share the count, and the latest failure picks the limit.
            if (failures <= limit)
                continue;
            failures = 0;
            const MsgAnswer answer = PromptCopyFailure();
            if (answer != MsgAnswer::Ignore)
                continue; // Retry: the same chunk; Abort: the stop routine cleared running
        }
        // Reached after a copied chunk or an ignored one; the ignored chunk counts as done, so the
        // copy can still finish.
        job.currentLba += count;
        job.doneSectors += count;
        remaining -= count;
    }
    job.doneSectors += kUncopiedTail;
    if (job.doneSectors < job.totalSectors) {
        WorkerMessage(kCopyNotFinished, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
    } else {
        WorkerText(kProgressLabel, FormatGigabytes(kRemaining, 0));
        job.finished = 1;
    }
    buffer.reset();
    job.workerAlive -= 1;
}

} // namespace kov
