#include "raid/copy/CopyDialog.h"

#include "raid/copy/CopyProgress.h"
#include "raid/copy/CutShortTexts.h"
#include "raid/copy/JournalTexts.h"
#include "raid/copy/RebuildFormat.h"

#include <algorithm>
#include <set>
#include <vector>

namespace kov {

// The dialog's window timers, and which of them run: a dialog cut short stops them all.
class CopyDialog::RunningTimers final : public WindowTimers {
public:
    explicit RunningTimers(std::unique_ptr<WindowTimers> timers) : timers_(std::move(timers)) {}
    void startTimer(TimerId id, std::chrono::milliseconds period) override {
        running_.insert(id);
        timers_->startTimer(id, period);
    }
    void stopTimer(TimerId id) override {
        running_.erase(id);
        timers_->stopTimer(id);
    }
    void stopAll() {
        while (!running_.empty())
            stopTimer(*running_.begin());
    }

private:
    std::unique_ptr<WindowTimers> timers_;
    std::set<TimerId> running_;
};

namespace {

// Boxes the worker asks for have no owner window.
MessageBoxRequest OwnerlessBox(const std::string& text, const std::string& caption,
                               MsgButtons buttons, MsgIcon icon) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    request.owner = nullptr;
    return request;
}

} // namespace

CopyDialog::CopyDialog(EngineContext context)
    : ctx_(std::move(context)), timers_(std::make_unique<RunningTimers>(ctx_.makeTimers(*this))),
      link_(ctx_.window) {}

CopyDialog::~CopyDialog() {
    // Derived engines call DestroyDialog with their timers; this only makes sure no worker
    // outlives the job when one did not.
    DestroyDialog({});
}

WindowTimers& CopyDialog::timers() {
    return *timers_;
}

// Stays on the job's controller once there is a job, so selecting another one in the inventory
// during a copy does not redirect it.
ControllerRecord& CopyDialog::controller() {
    return ctx_.inventory
        .controllers[job_ ? job_->controllerIndex : ctx_.inventory.selectedController];
}

bool CopyDialog::CreateJob(const char* failureText) {
    job_ = ctx_.makeJob ? ctx_.makeJob() : std::make_unique<CopyJob>();
    if (!job_) {
        Ask(failureText, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
        EndDialog();
        return false;
    }
    job_->dialogWindow = &ctx_.view;
    job_->dialog = this;
    job_->finished = 0;
    job_->running = 0;
    job_->workerAlive = 0;
    job_->doneSectors = 0;
    job_->controllerIndex = ctx_.inventory.selectedController;
    CopyPhysicalDrivePath(*job_, ctx_.inventory.controllers[ctx_.inventory.selectedController]);
    return true;
}

void CopyDialog::RememberTargets(int arrayIndex, std::span<const std::uint8_t> singleDisks) {
    const int i = job_ ? job_->controllerIndex : ctx_.inventory.selectedController;
    shownArrayIndex_ = arrayIndex;
    shownArray_ = arrayIndex >= 0 ? ArrayIdentityOf(ctx_.inventory, i, arrayIndex) : std::nullopt;
    shownDisks_ = SingleDiskIdentities(ctx_.inventory.controllers[i], singleDisks);
}

bool CopyDialog::TargetsStillHeld(std::span<const std::uint8_t> singleDisks) {
    const int i = job_ ? job_->controllerIndex : ctx_.inventory.selectedController;
    bool held =
        shownArrayIndex_ < 0 ||
        (shownArray_ && FindConfirmedArray(ctx_.inventory, *shownArray_) == shownArrayIndex_);
    std::vector<DiskIdentity> disks;
    for (std::uint8_t d : singleDisks) {
        const auto shown = std::find_if(shownDisks_.begin(), shownDisks_.end(),
                                        [d](const DiskIdentity& id) { return id.disk == d; });
        held = held && shown != shownDisks_.end();
        if (shown != shownDisks_.end())
            disks.push_back(*shown);
    }
    held = held && SingleDisksUnchanged(ctx_.inventory, i, disks);
    if (!held)
        Ask(kTargetsChanged, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
    return held;
}

MsgAnswer CopyDialog::Ask(const std::string& text, const std::string& caption, MsgButtons buttons,
                          MsgIcon icon) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.buttons = buttons;
    request.icon = icon;
    request.owner = ctx_.view.owner();
    return ctx_.view.showMessage(request);
}

void CopyDialog::EndDialog() {
    if (ended_)
        return;
    ended_ = true;
    // Nothing writes any more once the worker has left; a worker that has not yet keeps the
    // disks until the destruction has waited for it.
    if (!job_ || job_->workerAlive == 0)
        claim_.release();
    ctx_.view.endDialog();
}

// A dialog that has already ended keeps its outcome: a late success does not change it.
void CopyDialog::EndDialogSucceeded() {
    if (!ended_)
        succeeded_ = true;
    EndDialog();
}

void CopyDialog::EndWithSuccess(int progressBar, const std::string& text) {
    view().setProgress(progressBar, kProgressRange);
    Ask(text, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
    EndDialogSucceeded();
}

void CopyDialog::ResetCreatePage() {
    if (ctx_.createPage)
        ctx_.createPage->ResetCreatePage();
}

void CopyDialog::ShowProgress(int control, int cap) {
    ctx_.view.setProgress(control, ProgressPosition(job_->doneSectors, job_->totalSectors, cap));
}

bool CopyDialog::HandOffToDriver(std::span<const std::uint8_t> memberDisks,
                                 const std::string& failureText, TimerId timer,
                                 std::chrono::milliseconds period) {
    const int c = job_->controllerIndex;
    for (std::uint8_t d : memberDisks) {
        if (d >= kDisksPerController)
            continue;
        ctx_.inventory.readDiskConfig(c, d);
        ctx_.inventory.controllers[c].disks[d].configDirty = 1;
    }
    // With the machine lost the refresh could only fail, with a text that blames the driver.
    if (EndIfMachineLost())
        return false;
    if (!ctx_.inventory.applyConfiguration(c, failureText)) {
        EndIfMachineLost(); // lost while the refresh was asked
        return false;
    }
    reloadFlag_ = false;
    reloadPeriod_ = period;
    reloadWaited_ = std::chrono::milliseconds(0);
    timers_->startTimer(timer, period);
    return true;
}

bool CopyDialog::ReloadTick(TimerId timer) {
    reloadFlag_ = ctx_.refreshAfterChange && ctx_.refreshAfterChange(job_->controllerIndex);
    if (!reloadFlag_) {
        // The controller stays closed while the driver re-reads; not for ever.
        reloadWaited_ += reloadPeriod_;
        if (!EndIfMachineLost() && reloadWaited_ >= ctx_.reloadBound)
            EndCutShort(FormatText(cut_short::kReloadTimedOut,
                                   describeBound(ctx_.reloadBound).c_str(), DiskState()));
        return false;
    }
    timers_->stopTimer(timer);
    CopyPhysicalDrivePath(*job_, controller());
    return true;
}

void CopyDialog::StartWorker(std::function<void()> body, TimerId progressTimer) {
    if (worker_.joinable())
        worker_.join(); // a worker that already left
    job_->workerAlive += 1;
    job_->running = 1;
    CopyPhysicalDrivePath(*job_, controller());
    link_.workerStarting();
    worker_ = std::thread([this, body = std::move(body)] {
        body();
        link_.workerLeft();
    });
    timers_->startTimer(progressTimer, std::chrono::milliseconds(kProgressPeriodMs));
}

void CopyDialog::WaitForWorkerQuiet() {
    link_.waitUntilQuiet();
}

bool CopyDialog::WaitForWorkerExit(std::chrono::milliseconds limit) {
    return link_.waitForExit(limit);
}

void CopyDialog::DestroyDialog(std::initializer_list<TimerId> timerIds,
                               const std::function<void()>& whileAlive) {
    if (destroyed_)
        return;
    destroyed_ = true;
    if (job_)
        job_->running = 0;
    for (TimerId id : timerIds)
        timers_->stopTimer(id);
    link_.close();
    if (job_ && whileAlive) {
        while (job_->workerAlive != 0) {
            whileAlive();
            link_.waitForExit(std::chrono::milliseconds(100));
        }
    }
    if (worker_.joinable())
        worker_.join();
    claim_.release();
    job_.reset();
}

std::string CopyDialog::MachineLost() const {
    return services().io.lostReason();
}

const char* CopyDialog::DiskState() const {
    if (!journal_.enabled())
        return cut_short::kNoJournal;
    return journal_.kept() ? cut_short::kJournalKept : cut_short::kWritten;
}

bool CopyDialog::EndIfMachineLost(const char* state) {
    const std::string why = MachineLost();
    if (why.empty())
        return false;
    EndCutShort(FormatText(cut_short::kMachineLost, why.c_str(), state ? state : DiskState()));
    return true;
}

void CopyDialog::EndCutShort(const std::string& text) {
    if (ended_)
        return;
    if (job_)
        job_->running = 0; // a worker leaves at its next chunk
    timers_->stopAll();
    Ask(text, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
    EndDialog();
}

void CopyDialog::ReportRestoreFailed(const std::string& left) {
    Ask(FormatText(cut_short::kRestoreFailed, left.c_str()), kCaptionError, MsgButtons::Ok,
        MsgIcon::Exclamation);
}

void CopyDialog::WorkerText(int control, std::string text) {
    EngineView* view = &ctx_.view;
    link_.post([view, control, text = std::move(text)] { view->setText(control, text); });
}

MsgAnswer CopyDialog::WorkerMessage(const std::string& text, const std::string& caption,
                                    MsgButtons buttons, MsgIcon icon) {
    const MessageBoxRequest request = OwnerlessBox(text, caption, buttons, icon);
    EngineView* view = &ctx_.view;
    // The answer when the dialog is going away and no box can be shown: Abort where the buttons
    // offer it, else Ok.
    const MsgAnswer fallback =
        buttons == MsgButtons::AbortRetryIgnore ? MsgAnswer::Abort : MsgAnswer::Ok;
    return link_.call<MsgAnswer>([view, request] { return view->showMessage(request); }, fallback);
}

void CopyDialog::WorkerNotice(const std::string& text, const std::string& caption,
                              MsgButtons buttons, MsgIcon icon) {
    const MessageBoxRequest request = OwnerlessBox(text, caption, buttons, icon);
    EngineView* view = &ctx_.view;
    link_.post([view, request] { view->showMessage(request); });
}

MsgAnswer CopyDialog::PromptCopyFailure() {
    const MessageBoxRequest request = OwnerlessBox(
        kCopyFailurePrompt, kCaptionError, MsgButtons::AbortRetryIgnore, MsgIcon::Exclamation);
    // The check and stop() run on the window thread, the side that writes `running`, so no stop
    // can fall between the check and the call that shows the box.
    return link_.call<MsgAnswer>(
        [this, request] {
            // Queued before a stop that has begun since: the stop settles the copy.
            if (job_ && job_->running == 0)
                return MsgAnswer::Abort;
            const MsgAnswer answer = ctx_.view.showMessage(request);
            if (answer == MsgAnswer::Abort)
                stop();
            return answer;
        },
        MsgAnswer::Abort);
}

TransferBuffer CopyDialog::AllocateChunkBuffer() {
    return services().allocator.transferBuffer(services().io, kChunkBytes);
}

bool CopyDialog::ClaimDisks(std::span<const MemberSlot> slots) {
    std::vector<std::uint8_t> disks;
    for (const MemberSlot& slot : slots)
        if (!slot.empty())
            disks.push_back(slot.diskIndex);
    claim_ = ctx_.inventory.claimDisks(job_->controllerIndex, disks);
    if (!claim_.inUse())
        return true;
    Ask(ctx_.inventory.claimRefusalText(job_->controllerIndex, claim_.busy()), kProgramCaption,
        MsgButtons::Ok, MsgIcon::None);
    return false;
}

bool CopyDialog::JournalBegin(CopyEngine engine, std::span<const MemberSlot> sources,
                              std::span<const MemberSlot> targets, std::uint32_t blockSize) {
    std::string error;
    if (journal_.begin(DescribeCopy(controller(), engine, sources, targets, blockSize), error))
        return true;
    Ask(FormatText(journal_text::kCannotBegin, error.c_str()), kCaptionError, MsgButtons::Ok,
        MsgIcon::Exclamation);
    return false;
}

bool CopyDialog::JournalAdopt(const CopyJournal& journal) {
    std::string error;
    if (journal_.adopt(journal, error))
        return true;
    Ask(FormatText(journal_text::kCannotAdopt, error.c_str()), kCaptionError, MsgButtons::Ok,
        MsgIcon::Exclamation);
    return false;
}

bool CopyDialog::JournalReach(std::uint32_t position, bool forced) {
    std::string error;
    if (journal_.reach(position, forced, error))
        return true;
    if (forced) {
        WorkerNotice(FormatText(journal_text::kCannotGoOn, error.c_str()), kCaptionError,
                     MsgButtons::Ok, MsgIcon::Exclamation);
        return false;
    }
    // exchange returns the old value, so of ten failed updates in one dialog only the first shows
    // a box; nothing resets the flag.
    if (!journalWarned_.exchange(true))
        WorkerNotice(FormatText(journal_text::kLagging, error.c_str()), kCaptionError,
                     MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
}

void CopyDialog::JournalFinish() {
    std::string error;
    if (!journal_.finish(error))
        Ask(FormatText(journal_text::kCannotRemove, error.c_str()), kCaptionError, MsgButtons::Ok,
            MsgIcon::Exclamation);
}

bool CopyDialog::WorkerMayRun() {
    CopyJob& job = jobRef();
    if (job.running != 0)
        return true;
    // Counts the worker as gone, so the caller must return without lowering workerAlive again: the
    // field has 8 bits, and 0 - 1 would wrap to 255.
    job.workerAlive = 0;
    return false;
}

void CopyDialog::RunMirrorPairWorker(const char* allocFailure, int label, PairCopyHooks hooks,
                                     const std::string& doneText) {
    CopyJob& job = jobRef();
    if (!WorkerMayRun())
        return;
    auto buffer = AllocateChunkBuffer();
    if (!buffer) {
        WorkerMessage(allocFailure, kCaptionAllocError, MsgButtons::Ok, MsgIcon::None);
        job.workerAlive -= 1;
        return;
    }
    const int pairs = job.arrayType == kTypeRaid01 ? 2 : 1;
    const auto lengths = MirrorPairLengths(job);
    hooks.showText = [this, label](std::string t) {
        WorkerText(label, std::move(t));
    };
    hooks.promptFailure = [this] {
        return PromptCopyFailure();
    };
    hooks.from = job.doneSectors; // 0, or where a resumed copy carries on
    hooks.reached = [this](std::uint32_t position) {
        JournalReach(position, false);
    };
    if (CopyMirrorPairs(services(), claim_, job, pairs, lengths,
                        std::span(buffer.get(), kChunkBytes), hooks)) {
        if (job.doneSectors < lengths[0] + lengths[1]) {
            WorkerMessage(kCopyNotFinished, kCaptionError, MsgButtons::Ok, MsgIcon::Exclamation);
        } else {
            WorkerText(label, doneText);
            job.finished = 1;
        }
    }
    buffer.reset();
    job.workerAlive -= 1;
}

} // namespace kov
