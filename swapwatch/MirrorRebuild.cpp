/*
 * Copies one or two mirror pairs from source to target disk on a worker thread while a dialog
 * shows the progress. open loads the pairs of the selected non-sync entry, Combination can reverse
 * a pair, and start claims the disks, fixes the sector totals and launches the worker and a timer.
 * The worker reports its outcome through flags in the shared ResyncJob, which onTimer turns into
 * boxes and the end of the dialog. The worker reaches the view only through link_, which runs its
 * calls on the window thread. close must stop and join the worker before the claim is released.
 */
#include "swapwatch/MirrorRebuild.h"

#include "swapwatch/IdentifyInterpretation.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/PositionClaim.h"
#include "swapwatch/PowerHandling.h"
#include "swapwatch/ResyncKey.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kov::swapwatch {
namespace {

constexpr const char* kCopyFailText =
    " Data copy fail, some data maybe lost !\n This phenomenon may be relative with HDD's "
    "quality !\n\n (A) You can ignore[I] or retry[R] it and rebuilding action will continue ! "
    "\n      Owing these sectors are too bad to do copying action, the rebuilding may fail "
    "again !! \n (B) Clicking abort[A] button to cancel this action !\n      The nonsync RAID "
    "can be used but it's behavior may be abnormal ! \n\n <Note> If fail, try more times to "
    "ensure that HDD is bad !! ";

// combination counts from 1. The mask also makes the text the same whether unsigned long has 32 or
// 64 bits.
std::string remainingText(int combination, std::uint64_t sectors) {
    char text[128];
    // The low 32 bits, as the counts of one disk always fit.
    std::snprintf(text, sizeof text, "<Combination %d> Disk Copy Remaining Sectors = %lu",
                  combination, static_cast<unsigned long>(sectors & 0xFFFFFFFFu));
    return text;
}

ResyncKeyValues keyValues(const ResyncJob& job) {
    return {job.running, job.source1, job.target1, job.source2, job.target2};
}

} // namespace

MirrorRebuild::MirrorRebuild(MonitorContext& context, DialogView& view, int selectedSet,
                             JobFactory makeJob)
    : context_(context), view_(view), boxes_(view), selectedSet_(selectedSet),
      makeJob_(std::move(makeJob)) {}

// The thread uses this object's members, so it has to be joined before they are destroyed.
MirrorRebuild::~MirrorRebuild() {
    close();
}

void MirrorRebuild::open() {
    // Without a factory a default job is made. A factory that returns null leaves job_ empty, and
    // the other steps then do nothing.
    job_ = makeJob_ ? makeJob_() : std::make_unique<ResyncJob>();
    if (!job_) {
        view_.showMessage({"The MirrorRebuild Structure creation fail!", kMonitorCaption,
                           MsgButtons::Ok, MsgIcon::None, view_.owner()});
        return;
    }
    const NonSyncTable& table = context_.inventory.nonSync();
    if (selectedSet_ < 0 || selectedSet_ >= static_cast<int>(table.entries.size()))
        return;
    const NonSyncEntry& entry = table.entries[selectedSet_];
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t source = i == 0 ? entry.source1 : entry.source2;
        // An entry with a single pair has kNone as its second source: the loop stops at i = 1 with
        // pairCount left at 1.
        if (source == kNone) {
            view_.enableButton(resync::kCombination2, false);
            break;
        }
        (i == 0 ? job_->source1 : job_->source2) = source;
        (i == 0 ? job_->target1 : job_->target2) = i == 0 ? entry.target1 : entry.target2;
        // Set before showPair, which looks the disks up through the job's adapter index and
        // positions.
        job_->adapterIndex = entry.adapterIndex;
        showPair(i);
        job_->pairCount = static_cast<std::uint8_t>(i + 1);
        job_->type = entry.type;
    }
    WriteResyncKey(context_.registry, boxes_, keyValues(*job_));
}

void MirrorRebuild::showPair(int i) {
    if (job_->adapterIndex >= context_.inventory.adapterCount())
        return;
    const AdapterRecord& adapter = context_.inventory.adapter(job_->adapterIndex);
    auto field = [&](std::uint8_t position) {
        // A position outside the adapter gives an empty field instead of an index past the
        // devices.
        if (position >= kPositions)
            return std::string{};
        const DeviceRecord& d = adapter.devices[position];
        char head[32];
        // Positions count from 0, the text from 1: position 2 is shown as " Disk 3   ".
        std::snprintf(head, sizeof head, " Disk %d   ", position + 1);
        return head + compactModel(d.model) + d.capacityText;
    };
    view_.setText(i == 0 ? resync::kSource1 : resync::kSource2, field(job_->source(i)));
    view_.setText(i == 0 ? resync::kTarget1 : resync::kTarget2, field(job_->target(i)));
}

// Reverses the copy direction of pair 1 or 2, and so decides which disk is overwritten. Refused
// while a copy runs and for a pair the set does not have. The key is not rewritten here; start
// does that with the final order.
void MirrorRebuild::Combination(int which) {
    if (!job_ || job_->running || which < 1 || which > job_->pairCount)
        return;
    if (which == 1)
        std::swap(job_->source1, job_->target1);
    else
        std::swap(job_->source2, job_->target2);
    showPair(which - 1);
}

void MirrorRebuild::start() {
    // A joinable thread means that a copy was already started; assigning a new thread over it
    // would terminate the program.
    if (!job_ || job_->pairCount == 0 || thread_.joinable() || closed_ ||
        job_->adapterIndex >= context_.inventory.adapterCount())
        return;
    view_.enableButton(resync::kCombination1, false);
    view_.enableButton(resync::kCombination2, false);
    view_.enableButton(resync::kOk, false);
    view_.showMessage({" This rebuilding action needs much more time!\n Once begining, don't "
                       "restart your computer or it will cause the action fail !",
                       kMonitorCaption, MsgButtons::Ok, MsgIcon::None, view_.owner()});
    ResyncJob& job = *job_;
    const AdapterRecord& adapter = context_.inventory.adapter(job.adapterIndex);
    std::vector<std::uint8_t> positions;
    for (int i = 0; i < job.pairCount; ++i) {
        positions.push_back(job.source(i));
        positions.push_back(job.target(i));
    }
    // The disks of all pairs are claimed together, as source, target, source, target. The claim is
    // kept in a member because the worker copies under it until close.
    claim_ = claimForChange(context_.inventory.driver(), adapter, positions, boxes_, view_.owner());
    if (claim_.inUse()) {
        view_.endDialog();
        return;
    }
    job.done = 0;
    // Counted before the thread exists, so that close can tell an unfinished copy; the worker's
    // leave takes it back.
    ++job.workerCount;
    job.totalSectors = 0;
    for (int i = 0; i < job.pairCount; ++i) {
        const std::uint8_t s = job.source(i);
        const std::uint8_t t = job.target(i);
        // The worker gets its own copies of the disk data and need not read the adapter table
        // while it runs.
        job.sources[i] = memberDisk(adapter, s);
        job.targets[i] = memberDisk(adapter, t);
        const std::uint64_t source = adapter.devices.at(s).totalSectors;
        const std::uint64_t target = adapter.devices.at(t).totalSectors;
        // Only as many sectors as the smaller disk holds are copied: 1000 and 900 give 900.
        job.pairTotal[i] = std::min(source, target);
        job.totalSectors += job.pairTotal[i];
    }
    // The worker leaves at once when running is 0 and posts its first text through link_, so both
    // must be set before the thread starts.
    job.running = 1;
    link_ = std::make_unique<WindowCall>(context_.window);
    thread_ = std::thread([this] { worker(); });
    WriteResyncKey(context_.registry, boxes_, keyValues(job));
    timers_ = context_.makeTimers(*this);
    timers_->startTimer(resync::kTimer, resync::kTimerPeriod);
}

// Returns without waiting. The text is moved into the call because it is shown after this function
// has returned.
void MirrorRebuild::workerText(std::string text) {
    link_->post([this, text = std::move(text)] { view_.setText(resync::kProgressText, text); });
}

// Blocks the worker until the window thread has the user's answer. If link_ is closed first, the
// preset Abort stands.
MsgAnswer MirrorRebuild::copyErrorPrompt() {
    MsgAnswer answer = MsgAnswer::Abort; // the dialog went away meanwhile
    const MessageBoxRequest request{kCopyFailText, "ERROR", MsgButtons::AbortRetryIgnore,
                                    MsgIcon::Exclamation, nullptr};
    link_->call([&] { answer = view_.showMessage(request); });
    return answer;
}

void MirrorRebuild::worker() {
    ResyncJob& job = *job_;
    MonitorDriver& driver = context_.inventory.driver();
    // Used on each way out of the worker, so that workerCount falls back however the copy ends.
    auto leave = [&] {
        if (job.workerCount != 0)
            --job.workerCount;
    };
    if (!job.running)
        return leave();
    // A job that already has copied sectors goes on from there: 500 of a first pair's 900 leaves
    // 400 to copy.
    job.currentLba = job.copiedSectors.load();
    int counter = 0;
    for (int i = 0; i < job.pairCount; ++i) {
        const MemberDisk& source = job.sources[i];
        const MemberDisk& target = job.targets[i];
        // The inner min keeps the unsigned subtraction from wrapping when currentLba lies beyond
        // the pair's end.
        std::uint64_t remaining =
            job.pairTotal[i] - std::min(job.pairTotal[i], job.currentLba.load());
        workerText(remainingText(i + 1, job.pairTotal[i]));
        int errors = 0;
        while (remaining != 0) {
            if (counter >= resync::kChunksPerText) {
                workerText(remainingText(i + 1, remaining));
                counter = 0;
            }
            ++counter;
            // Chunks are at most 128 sectors: 300 remaining go as 128, 128 and 44.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, 128));
            // Checked before each chunk, so that a close or an abort takes effect after at most
            // the copy in hand.
            if (!job.running)
                return leave();
            const auto lba = static_cast<std::uint32_t>(job.currentLba.load());
            bool advance = driver.CopyDiskSectors(claim_, source.position, target.position, lba, n);
            if (advance) {
                errors = 0;
            } else if (driver.io().lost()) {
                // A lost machine answers nothing any more: no prompt, no chunk "ignored".
                job.running = 0;
                job.machineLost = 1;
                return leave();
            } else {
                job.userAborted = 0;
                // The first kRetriesBeforePrompt failures in a row repeat the same chunk silently;
                // the next one asks the user. The count then restarts, so Retry earns a new round
                // of silent tries.
                if (++errors <= resync::kRetriesBeforePrompt)
                    continue;
                errors = 0;
                switch (copyErrorPrompt()) {
                case MsgAnswer::Ignore:
                    advance = true; // those sectors stay as they were on the target
                    break;
                case MsgAnswer::Retry:
                    break;
                // Nothing has advanced, so remaining is still above 0 and the check of running at
                // the loop's top ends the worker. userAborted tells onTimer why.
                default:
                    job.running = 0;
                    job.userAborted = 1;
                    break;
                }
            }
            if (advance) {
                // currentLba is the place within this pair; copiedSectors runs on over all pairs
                // for the progress bar. Ignored chunks count in both.
                job.currentLba += n;
                job.copiedSectors += n;
                remaining -= n;
            }
        }
        job.currentLba = 0;
        // Done only after the pair's last chunk, so a copy that stops early does not clear the
        // source's non-sync mark here.
        RewriteAfterCopy(driver, claim_, source, target);
    }
    job.copiedSectors = job.totalSectors.load();
    workerText("RAID sync action success !!");
    // Set after the last rewrite, since onTimer reports success on it, and before leave, so that
    // close never sees a finished worker as a failed one.
    job.done = 1;
    leave();
}

// Looks at the worker's flags on each tick: success, lost machine and abort each end the dialog,
// otherwise the bar moves on.
void MirrorRebuild::onTimer(TimerId id) {
    if (id != resync::kTimer || !job_)
        return;
    ResyncJob& job = *job_;
    if (job.done == 1) {
        job.running = 0;
        // Stopped before the boxes, so that no tick can enter this branch again while one is open.
        timers_->stopTimer(resync::kTimer);
        DeleteResyncKey(context_.registry, boxes_, context_.syncPromptAllowed);
        view_.showMessage({" Congratulation! Rebuild action Succeed.", kMonitorCaption,
                           MsgButtons::Ok, MsgIcon::None, view_.owner()});
        if (view_.showMessage({kRestartQuestion, "Confirm", MsgButtons::OkCancel, MsgIcon::Question,
                               view_.owner()}) == MsgAnswer::Ok)
            RestartMachine(context_.power);
        view_.endDialog();
        return;
    }
    if (job.machineLost == 1) {
        job.machineLost = 0;
        abortHandled_ = true;
        timers_->stopTimer(resync::kTimer);
        char text[512];
        std::snprintf(text, sizeof text, resync::kMachineLost,
                      context_.inventory.driver().io().lostReason().c_str());
        view_.showMessage({text, kMonitorCaption, MsgButtons::Ok, MsgIcon::None, view_.owner()});
        view_.endDialog();
        return;
    }
    if (job.userAborted == 1) {
        job.userAborted = 0;
        // The flag was just cleared, so this one keeps close from reporting the same end a second
        // time.
        abortHandled_ = true;
        if (job.adapterIndex < context_.inventory.adapterCount())
            context_.inventory.ScanAdapter(job.adapterIndex);
        view_.endDialog();
        return;
    }
    const std::uint64_t total = job.totalSectors;
    // Multiplying before dividing keeps the fraction in integer arithmetic: 450 of 900 sectors
    // gives half of kProgressRange. A total of 0 shows 0.
    view_.setProgress(
        resync::kProgressBar,
        total == 0 ? 0 : static_cast<int>(job.copiedSectors * resync::kProgressRange / total));
}

// Takes effect once; the destructor's later call returns at the first check.
void MirrorRebuild::close() {
    if (closed_)
        return;
    closed_ = true;
    if (timers_)
        timers_->stopTimer(resync::kTimer);
    if (!job_)
        return;
    job_->running = 0;
    // The failure box is for a copy cut off by the closing itself, not for one that finished or
    // whose end onTimer has handled.
    if (job_->workerCount != 0 && job_->done == 0 && job_->userAborted != 1 && !abortHandled_)
        view_.showMessage({" The Rebuild action fail !! \n This RAID can be still used but its "
                           "behavior maybe abnormal ! ",
                           kMonitorCaption, MsgButtons::Ok, MsgIcon::None, view_.owner()});
    // A worker waiting for its error prompt is let go (as Abort); posted texts are dropped.
    if (link_)
        link_->close();
    // Joined only after link_ is closed: a worker waiting in its prompt needs the window thread,
    // which is held here.
    if (thread_.joinable())
        thread_.join();
    // The worker copies under the claim up to its end, so it is given back last.
    claim_.release();
}

} // namespace kov::swapwatch
