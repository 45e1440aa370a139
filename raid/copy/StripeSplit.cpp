#include "raid/copy/StripeSplit.h"

#include "library/ConfigSectorCodec.h"
#include "library/SectorIo.h"
#include "raid/copy/CopyChunk.h"
#include "raid/copy/CopyProgress.h"
#include "raid/copy/DiskDescription.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/pages/CreateMessages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kov {

using namespace split;

SplitBlockPlace SplitBlockTarget(std::uint32_t block, std::uint32_t memberCount,
                                 std::uint32_t blockSize) {
    return {block % memberCount, kDataStart + (block / memberCount) * blockSize};
}

StripeSplit::StripeSplit(EngineContext context, const CreateRequest& request)
    : CopyDialog(std::move(context)), request_(request) {}

StripeSplit::~StripeSplit() {
    DestroyDialog({kProgressTimer, kFinishTimer, kWaitTimer}, [this] {
        Ask(kCancelWhileMoving, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
    });
}

const MemberSlot& StripeSplit::MemberOf(const CopyJob& job, int member) {
    return member == 0 ? job.sources[0] : job.targets[static_cast<std::size_t>(member - 1)];
}

bool StripeSplit::initDialog() {
    if (!CreateJob(kJobFailed))
        return false;
    view().setProgress(kProgressBar, 0);
    CopyJob& job = jobRef();
    job.controllerIndex = request_.controller;
    const ControllerRecord& c = controller();
    job.setId = request_.setId;
    job.arrayCapacity = request_.capacity;
    job.blockSize = request_.blockSize;
    job.memberCount = std::min<std::uint8_t>(request_.memberCount, kMembersPerArray);
    job.family = c.family;
    job.arrayType = kTypeRaid0;
    job.sources[0] = MakeMemberSlot(c, request_.members[0]);
    for (int i = 1; i < job.memberCount; ++i)
        job.targets[static_cast<std::size_t>(i - 1)] =
            MakeMemberSlot(c, request_.members[static_cast<std::size_t>(i)]);
    const std::uint32_t capacity = job.sources[0].capacity;
    job.totalSectors = capacity > kDataStart ? capacity - kDataStart : 0;
    CopyPhysicalDrivePath(job, c);
    RememberTargets(-1, request_.members);

    if (!job.sources[0].empty())
        view().setText(kSourceEdit, DescribeDisk(c, c.disks[job.sources[0].diskIndex]));
    std::string lines;
    for (int i = 1; i < job.memberCount; ++i) {
        const MemberSlot& slot = MemberOf(job, i);
        if (!slot.empty())
            lines += DescribeDisk(c, c.disks[slot.diskIndex]) + "\r\n";
    }
    view().setText(kTargetEdit, lines);
    return true;
}

RaidConfigSector StripeSplit::ComposeStripeSector(const CopyJob& job, int member,
                                                  std::uint32_t created) {
    std::uint32_t descriptor = 0x20000010u + std::uint32_t{job.memberCount} * (1u << 24);
    for (int j = 0; j < job.memberCount; ++j)
        descriptor += ((std::uint32_t{MemberOf(job, j).port} + 1) & 0xF) << (20 - 4 * j);
    char name[40];
    std::snprintf(name, sizeof name, "KovRaid0_SET%d", job.setId & 0xF);
    ConfigSectorFields fields;
    fields.descriptor = descriptor;
    fields.blockSize = job.blockSize;
    fields.created = created;
    fields.name = name;
    fields.memberPort = static_cast<std::uint8_t>(MemberOf(job, member).port + 1);
    fields.nonSync = 0;
    fields.setId = job.setId;
    fields.capacity = job.arrayCapacity;
    return composeConfigSector(fields);
}

void StripeSplit::WriteStripeConfig(bool staggered) {
    declared_ = staggered; // the final configuration ends the split
    const CopyJob& job = jobRef();
    const std::uint32_t t = services().clock.nowSeconds();
    for (int i = 0; i < job.memberCount; ++i) {
        const MemberSlot& slot = MemberOf(job, i);
        const std::uint32_t created = staggered ? t + 16u * static_cast<std::uint32_t>(i) : t;
        const SectorBytes bytes = configSectorBytes(ComposeStripeSector(job, i, created));
        // Results are not checked: the driver refresh shows what took effect.
        WriteSectors(services(), claim(), slot.port, slot.subport, bytes, slot.configLba);
    }
}

bool StripeSplit::SplitAndHandOff(TimerId timer, bool staggered) {
    WriteStripeConfig(staggered);
    const CopyJob& job = jobRef();
    std::vector<std::uint8_t> disks;
    for (int i = 0; i < job.memberCount; ++i)
        disks.push_back(MemberOf(job, i).diskIndex);
    if (!HandOffToDriver(disks, kRefreshFailed, timer,
                         std::chrono::milliseconds(kHandOffPeriodMs))) {
        EndDialog();
        return false;
    }
    return true;
}

bool StripeSplit::DataFitsArray() const {
    const CopyJob& job = *this->job();
    if (job.blockSize == 0 || job.memberCount < 2 || job.totalSectors <= kUncopiedTail)
        return false;
    // Every moved block must land inside a member's stripe rows, which end before the
    // member's configuration sector; a block beyond the array's capacity would overwrite a
    // destination's configuration sector or fall outside the array.
    const std::uint64_t moved = job.totalSectors - kUncopiedTail;
    return job.arrayCapacity >= kDataStart && moved <= job.arrayCapacity - kDataStart;
}

void StripeSplit::start() {
    if (!job())
        return;
    view().enableButton(kStartButton, false);
    if (!DataFitsArray()) {
        // The create flow refuses this before any question (SplitDataFits); kept as a guard.
        Ask(kSplitDataTooLarge, kInsufficientSizeCaption, MsgButtons::Ok, MsgIcon::Exclamation);
        ResetCreatePage();
        EndDialog();
        return;
    }
    if (Ask(kConfirm, kCaptionConfirm, MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    const CopyJob& job = jobRef();
    std::vector<std::uint8_t> members;
    for (int i = 0; i < job.memberCount; ++i)
        members.push_back(MemberOf(job, i).diskIndex);
    if (!TargetsStillHeld(members)) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    // The claim and the journal come first: from the first configuration write on, the data
    // disk belongs to the stripe.
    if (!ClaimMembers() ||
        !JournalBegin(CopyEngine::Split, std::span(job.sources.data(), 1),
                      std::span(job.targets.data(), job.memberCount - 1u), job.blockSize)) {
        ResetCreatePage();
        EndDialog();
        return;
    }
    SplitAndHandOff(kWaitTimer, true);
}

void StripeSplit::resume(const CopyJournal& journal) {
    if (!job())
        return;
    view().enableButton(kStartButton, false);
    if (!JournalAdopt(journal) || !ClaimMembers()) {
        EndDialog();
        return;
    }
    declared_ = true; // the stripe is on the disks
    firstBlock_ = journal.position;
    StartWorker([this] { MoveLoop(); }, kProgressTimer);
}

bool StripeSplit::ClaimMembers() {
    const CopyJob& job = jobRef();
    std::vector<MemberSlot> members;
    for (int i = 0; i < job.memberCount; ++i)
        members.push_back(MemberOf(job, i));
    return ClaimDisks(members);
}

void StripeSplit::stop() {
    if (!job() || !declared_) {
        // Not begun, or the final configuration is written: the split is done once the
        // driver has re-read it (finish timer), which a stop does not cut short.
        if (!job() || jobRef().finished == 0)
            EndDialog();
        return;
    }
    CopyJob& job = jobRef();
    job.running = 0;
    timers().stopTimer(kWaitTimer);
    timers().stopTimer(kProgressTimer);
    WaitForWorkerQuiet(); // the worker leaves at its next block
    if (job.finished != 0) {
        Complete(); // it moved the last block before the stop took effect
        return;
    }
    if (!EndIfMachineLost()) {
        // The stripe stays declared over data moved in part; the journal knows where.
        const std::uint32_t moved =
            job.totalSectors > kUncopiedTail ? job.totalSectors - kUncopiedTail : 0;
        const auto blocks = [&](std::uint32_t sectors) {
            return static_cast<unsigned>((std::uint64_t{sectors} + job.blockSize - 1) /
                                         job.blockSize);
        };
        Ask(FormatText(kStoppedMidway, blocks(std::min(job.doneSectors.load(), moved)),
                       blocks(moved), JournalKept() ? kResumeFinishes : kLeftInPart),
            kProgramCaption, MsgButtons::Ok, MsgIcon::Exclamation);
        ResetCreatePage();
        EndDialog();
    }
}

void StripeSplit::close() {
    stop();
    EndDialog();
}

void StripeSplit::Complete() {
    CopyJob& job = jobRef();
    job.running = 0;
    const bool handedOff = SplitAndHandOff(kFinishTimer, false);
    // The data is in place and the final configuration written, unless the machine is lost
    // (the journal then has the resume write it again).
    if (handedOff || MachineLost().empty())
        JournalFinish();
}

void StripeSplit::onTimer(TimerId id) {
    if (!job())
        return;
    CopyJob& job = jobRef();
    switch (id) {
    case kWaitTimer:
        if (ReloadTick(kWaitTimer))
            StartWorker([this] { MoveLoop(); }, kProgressTimer);
        break;
    case kProgressTimer: {
        ShowProgress(kProgressBar, kCapSplit);
        // The worker sets `finished` before it lowers workerAlive, so once no worker is alive
        // `finished` tells a complete move from one that ended early.
        if (job.workerAlive != 0)
            break;
        timers().stopTimer(kProgressTimer);
        if (job.finished != 0) {
            if (job.running != 0)
                Complete();
        } else if (!EndIfMachineLost()) {
            ResetCreatePage();
            EndDialog();
        }
        break;
    }
    case kFinishTimer:
        if (ReloadTick(kFinishTimer)) {
            EndWithSuccess(kProgressBar, kSucceeded);
        }
        break;
    default:
        break;
    }
}

void StripeSplit::MoveLoop() {
    CopyJob& job = jobRef();
    if (!WorkerMayRun())
        return;
    const std::uint32_t total = job.totalSectors;
    const std::uint32_t moved = total > kUncopiedTail ? total - kUncopiedTail : 0;
    WorkerText(kProgressLabel, FormatGigabytes(kAllCapacity, moved));
    TransferBuffer buffer = AllocateChunkBuffer();
    if (!buffer) {
        WorkerMessage(kAllocFailed, kCaptionAllocError, MsgButtons::Ok, MsgIcon::None);
        job.workerAlive = 0;
        return;
    }
    const MemberSlot source = job.sources[0];
    ChunkMover mover(services(), claim(), std::span(buffer.get(), kChunkBytes));
    const std::uint32_t n = job.memberCount;
    const std::uint32_t blockSize = job.blockSize;
    // A resumed split starts at block firstBlock_ (0 otherwise), as if the blocks before it
    // had just been moved.
    std::uint32_t block = firstBlock_;
    const std::uint64_t skipped = std::min<std::uint64_t>(std::uint64_t{block} * blockSize, moved);
    std::uint32_t nextMember = block % n;
    std::uint32_t row = (block / n) * blockSize; // R: offset of the current stripe row
    std::uint32_t offset = block * blockSize;    // S: offset of the current block on the data disk
    std::uint32_t remaining = moved - static_cast<std::uint32_t>(skipped);
    job.doneSectors += static_cast<std::uint32_t>(skipped);
    // The pieces after the first `done` sectors of the current block, up to `ahead`'s size: the
    // rest of this block, then the blocks after it, but only while moving a block needs no journal
    // update first (it then overwrites nothing the journaled restart point still reads).
    const auto piecesAfter = [&](std::uint32_t done, std::span<ChunkMove> ahead) {
        std::uint32_t b = block;
        std::uint32_t at = done; // within block b
        for (ChunkMove& m : ahead) {
            if (at == std::min(blockSize, moved - b * blockSize)) {
                ++b;
                at = 0;
                if (std::uint64_t{b} * blockSize >= moved ||
                    SplitJournalDue(b, JournalPosition(), n))
                    break;
            }
            const SplitBlockPlace place = SplitBlockTarget(b, n, blockSize);
            m = {source, kDataStart + b * blockSize + at,
                 MemberOf(job, static_cast<int>(place.member)), place.lba + at,
                 std::min({kChunkSectors, blockSize - at, moved - b * blockSize - at})};
            at += m.count;
        }
    };
    TextThrottle throttle(kTextEveryBlocks);
    while (remaining > 0) {
        if (throttle.due())
            WorkerText(kProgressLabel, FormatGigabytes(kRemaining, remaining));
        if (job.running == 0) {
            job.workerAlive = 0;
            return;
        }
        throttle.attempted();
        // Journaled before the block whose move would destroy the journaled restart point.
        if (!JournalReach(block, SplitJournalDue(block, JournalPosition(), n))) {
            buffer.reset();
            job.workerAlive = 0;
            return;
        }
        std::uint32_t member = 0;
        if (nextMember >= n) {
            row += blockSize;
            member = 0;
            nextMember = 1;
        } else {
            member = nextMember++;
        }
        const MemberSlot target = MemberOf(job, static_cast<int>(member));
        const std::uint32_t count = std::min(blockSize, remaining);
        job.currentLba = kDataStart + offset;
        std::uint32_t failures = 0;
        for (std::uint32_t done = 0; done < count;) {
            const std::uint32_t piece = std::min(kChunkSectors, count - done);
            const ChunkMove now{source, kDataStart + offset + done, target, kDataStart + row + done,
                                piece};
            std::array<ChunkMove, ChunkMover::kMostAhead> ahead{};
            piecesAfter(done + piece, ahead);
            if (mover.move(now, ahead) == ChunkResult::Copied) {
                done += piece;
                continue;
            }
            if (services().io.lost()) {
                job.workerAlive = 0; // no piece gets through any more: the dialog ends
                return;
            }
            if (++failures <= kRetryLimit)
                continue;
            // The message is queued before the worker counts as gone, so that it comes
            // before the progress timer closes the dialog.
            buffer.reset();
            WorkerNotice(kMoveFailed, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
            job.workerAlive = 0;
            return;
        }
        job.doneSectors += count;
        offset += blockSize;
        remaining -= count;
        ++block;
    }
    job.doneSectors += kUncopiedTail;
    if (job.doneSectors < job.totalSectors) {
        WorkerMessage(kCopyNotFinished, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
    } else {
        WorkerText(kProgressLabel, FormatGigabytes(kRemaining, 0));
        job.finished = 1;
    }
    buffer.reset();
    job.workerAlive = 0;
}

} // namespace kov
