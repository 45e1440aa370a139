#include "raid/copy/Synchronize.h"

#include "raid/copy/CopyProgress.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildPairCopy.h"
#include "raid/copy/RebuildTexts.h"

#include <array>
#include <utility>

namespace kov {

Synchronize::Synchronize(EngineContext context, int arrayIndex, const SyncPairs& pairs)
    : CopyDialog(std::move(context)), arrayIndex_(arrayIndex), pairs_(pairs) {}

Synchronize::~Synchronize() {
    // The teardown is called here and not left to the base destructor, by which time this class's
    // own members and overrides are gone.
    DestroyDialog({kSyncProgressTimer});
}

bool Synchronize::initialise() {
    if (!CreateJob(text::kSyncJobFail))
        return false;
    CopyJob& job = jobRef();
    ControllerRecord& ctrl = controller();
    const ArrayRecord& array = ctrl.arrays[static_cast<std::size_t>(arrayIndex_)];
    name_ = RecordString(array.name.data(), array.name.size());
    job.arrayType = array.type;
    job.memberCount = array.memberCount;
    job.setId = array.setId;
    job.arrayCapacity = array.capacity;
    job.totalSectors = array.capacity;
    job.family = ctrl.family;
    for (int k = 0; k < 2; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (pairs_.source(k) == kUnset8)
            break; // the later pairs stay empty
        job.sources[i] = MakeMemberSlot(ctrl, pairs_.source(k));
        job.targets[i] = MakeMemberSlot(ctrl, pairs_.target(k));
    }
    RememberTargets(arrayIndex_, {});
    view().enableButton(sync_ctl::kCombination1, false);
    view().enableButton(sync_ctl::kCombination2, false);
    view().setText(sync_ctl::kTitle, FormatText(text::kSyncTitle, name_.c_str()));
    showPairs();
    return true;
}

// An index outside the disk table gives an empty string instead of a read past its end. Ports
// count from 0 in the record and from 1 on screen, so port 2 is shown as SATA-3.
std::string Synchronize::diskText(std::uint8_t disk) const {
    const ControllerRecord& ctrl = const_cast<Synchronize*>(this)->controller();
    if (disk >= kDisksPerController)
        return {};
    const DiskRecord& d = ctrl.disks[disk];
    const std::string model = RecordString(d.model.data(), d.model.size());
    const std::string cap = RecordString(d.capacityText.data(), d.capacityText.size());
    // The port is checked before it indexes ports, so the order of these conditions matters.
    const bool pm =
        ctrl.family == 4 && d.port < kPortsPerController && ctrl.ports[d.port].pmAttached != 0;
    if (pm)
        return FormatText(text::kSyncDiskLinePm, model.c_str(), d.port + 1, d.subport + 1,
                          cap.c_str());
    return FormatText(text::kSyncDiskLine, model.c_str(), d.port + 1, cap.c_str());
}

// This also enables the swap button of each existing pair, and so it must not be called once
// start() has locked them.
void Synchronize::showPairs() {
    const CopyJob& job = jobRef();
    const int sourceEdit[2] = {sync_ctl::kSource1, sync_ctl::kSource2};
    const int targetEdit[2] = {sync_ctl::kTarget1, sync_ctl::kTarget2};
    const int button[2] = {sync_ctl::kCombination1, sync_ctl::kCombination2};
    for (std::size_t k = 0; k < 2; ++k) {
        if (job.sources[k].empty())
            break;
        view().setText(sourceEdit[k], diskText(job.sources[k].diskIndex));
        view().setText(targetEdit[k], diskText(job.targets[k].diskIndex));
        view().enableButton(button[k], true);
    }
}

void Synchronize::combination(int pair) {
    // A running copy must keep its direction, and pair indexes three arrays below, so both are
    // checked before anything changes.
    if (job() == nullptr || pair < 0 || pair > 1 || jobRef().running != 0)
        return;
    CopyJob& job = jobRef();
    const auto k = static_cast<std::size_t>(pair);
    if (job.sources[k].empty())
        return;
    // Both indices are read before either slot is rebuilt, or the old source would be lost. Source
    // 0 with target 2 becomes source 2 with target 0.
    const std::uint8_t source = job.targets[k].diskIndex;
    const std::uint8_t target = job.sources[k].diskIndex;
    job.sources[k] = MakeMemberSlot(controller(), source);
    job.targets[k] = MakeMemberSlot(controller(), target);
    // disks holds the sources at 0 and 1 and their targets at 2 and 3, so pair 1 exchanges entries
    // 1 and 3.
    std::swap(pairs_.disks[k], pairs_.disks[k + 2]);
    showPairs();
}

void Synchronize::start() {
    if (job() == nullptr)
        return;
    if (Ask(FormatText(text::kSyncConfirm, name_.c_str()), text::kConfirmingCaption,
            MsgButtons::YesNo, MsgIcon::Exclamation) == MsgAnswer::Yes) {
        if (!TargetsStillHeld({})) {
            EndDialog();
            return;
        }
        view().enableButton(sync_ctl::kCombination1, false);
        view().enableButton(sync_ctl::kCombination2, false);
        view().enableButton(sync_ctl::kStart, false);
        const auto lengths = MirrorPairLengths(jobRef());
        jobRef().totalSectors = lengths[0] + lengths[1];
        if (!claimPairs() ||
            !JournalBegin(CopyEngine::Synchronize, jobRef().sources, jobRef().targets, 0)) {
            EndDialog();
            return;
        }
        StartWorker([this] { worker(); }, kSyncProgressTimer);
        return;
    }
    if (Ask(text::kSyncAskClear, text::kQuestionCaption, MsgButtons::YesNo, MsgIcon::Question) ==
            MsgAnswer::Yes &&
        Ask(text::kSyncConfirmClear, text::kConfirmingCaption, MsgButtons::YesNo,
            MsgIcon::Exclamation) == MsgAnswer::Yes)
        clearRequested_ = true;
    EndDialog();
}

void Synchronize::resume(const CopyJournal& journal) {
    if (job() == nullptr)
        return;
    CopyJob& job = jobRef();
    view().enableButton(sync_ctl::kCombination1, false);
    view().enableButton(sync_ctl::kCombination2, false);
    view().enableButton(sync_ctl::kStart, false);
    const auto lengths = MirrorPairLengths(job);
    job.totalSectors = lengths[0] + lengths[1];
    if (!JournalAdopt(journal) || !claimPairs()) {
        EndDialog();
        return;
    }
    job.doneSectors = std::min(journal.position, job.totalSectors.load());
    StartWorker([this] { worker(); }, kSyncProgressTimer);
}

bool Synchronize::claimPairs() {
    const CopyJob& job = jobRef();
    const std::array<MemberSlot, 4> disks{job.sources[0], job.sources[1], job.targets[0],
                                          job.targets[1]};
    return ClaimDisks(disks);
}

void Synchronize::worker() {
    PairCopyHooks hooks;
    hooks.openingText = [](int k, std::uint32_t r) {
        return FormatText(text::kSyncAllCapacity, k + 1, SectorsToGigabytes(r));
    };
    hooks.progressText = [](int k, std::uint32_t r) {
        return FormatText(text::kSyncRemaining, k + 1, SectorsToGigabytes(r));
    };
    RunMirrorPairWorker(text::kAllocSync, sync_ctl::kProgressLabel, std::move(hooks),
                        FormatText(text::kSyncDone, 0L));
}

void Synchronize::onTimer(TimerId id) {
    if (id != kSyncProgressTimer || job() == nullptr)
        return;
    if (jobRef().finished != 0) {
        timers().stopTimer(kSyncProgressTimer);
        JournalFinish();
        clearRequested_ = true;
        EndWithSuccess(sync_ctl::kProgress, text::kSyncSucceed);
        return;
    }
    if (EndIfMachineLost()) // the worker has left or leaves at its next chunk
        return;
    ShowProgress(sync_ctl::kProgress, kCapSynchronize);
}

void Synchronize::stop() {
    // With no copy running this is a plain close: no message, and cancelled_ stays false.
    if (job() != nullptr && jobRef().running != 0) {
        jobRef().running = 0;
        timers().stopTimer(kSyncProgressTimer);
        view().setProgress(sync_ctl::kProgress, 0);
        // clearRequested_ is left false, so nobody is told to clear the mark of a half-copied
        // array.
        cancelled_ = true;
        // Nothing to put back: the array keeps its mark, the sources their data. The worker
        // saves nothing once the journal is gone.
        JournalFinish();
        Ask(text::kSyncCancelled, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
    }
    EndDialog();
}

void Synchronize::close() {
    stop();
}

} // namespace kov
