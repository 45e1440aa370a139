#pragma once
// What every copy dialog shares, without any window system: the job, its timers, the hand-off
// to the driver after configuration sectors were written, the worker's start, its prompts and
// texts, and the destruction that stops the worker and waits for it.
//
// Engines derive from CopyDialog and are driven by events on the window thread: start()
// (START pressed), onTimer(id), stop() (their stop routine, also for Ctrl-C), close() (the
// title-bar close command). Once the view's endDialog() has been called, the owner destroys
// the engine; the derived destructor calls DestroyDialog() with its timers.
#include "library/PlatformServices.h"
#include "platform/DiskClaim.h"
#include "raid/copy/CopyJob.h"
#include "raid/copy/EngineView.h"
#include "raid/copy/JournalKeeper.h"
#include "raid/copy/RebuildPairCopy.h"
#include "raid/copy/WorkerLink.h"
#include "raid/pages/ConfirmedTargets.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kov {

inline constexpr const char* kCopyFailurePrompt =
    "Data copy fail, some data maybe lost ! \nThis phenomenon may be relative with HDD's "
    "quality or some incorrect actions by user.\nPlease make a choice to continue it.";
inline constexpr const char* kCopyNotFinished = "Copy can not be finished";
inline constexpr const char* kCaptionError = "ERROR";      // copy prompt, completion check
inline constexpr const char* kCaptionAllocError = "Error"; // buffer allocation failures
inline constexpr const char* kCaptionConfirm = "Confirming Message";

class CopyDialog : public TimerTarget {
public:
    explicit CopyDialog(EngineContext context);
    ~CopyDialog() override;
    CopyDialog(const CopyDialog&) = delete;
    CopyDialog& operator=(const CopyDialog&) = delete;

    // START pressed.
    virtual void start() = 0;
    // The engine's stop routine (the Abort choice; the command line's Ctrl-C).
    virtual void stop() = 0;
    // The title-bar close command.
    virtual void close() = 0;

    bool ended() const { return ended_; }
    // True when the dialog ended with the engine's success message.
    bool succeeded() const { return succeeded_; }
    // The job; nullptr when its creation failed.
    const CopyJob* job() const { return job_.get(); }
    // Last result of RefreshAfterChange in a hand-off wait.
    bool reloadFlag() const { return reloadFlag_; }

protected:
    // --- initialisation ---
    // Creates the job (dialogWindow, dialog, path copied, shared fields 0). On failure shows
    // `failureText` (OK), ends the dialog and returns false.
    bool CreateJob(const char* failureText);
    RaidInventory& inventory() { return ctx_.inventory; }
    const PlatformServices& services() const { return ctx_.inventory.services(); }
    ControllerRecord& controller();
    EngineView& view() { return ctx_.view; }
    WindowTimers& timers();
    CopyJob& jobRef() { return *job_; }

    // --- what START confirms (see ConfirmedTargets) ---
    // At initialisation: the array (its slot; -1 for none) and the single disks the dialog
    // shows, as the records hold them now.
    void RememberTargets(int arrayIndex, std::span<const std::uint8_t> singleDisks);
    // After START's question: the array is still in its slot and each of `singleDisks` (among
    // those remembered) is still the single disk it was. Otherwise says so (kTargetsChanged)
    // and returns false: nothing may be written.
    bool TargetsStillHeld(std::span<const std::uint8_t> singleDisks);

    // --- window side ---
    // A box owned by the dialog.
    MsgAnswer Ask(const std::string& text, const std::string& caption, MsgButtons buttons,
                  MsgIcon icon);
    void EndDialog();
    // Ends the dialog after the engine's success message.
    void EndDialogSucceeded();
    // The engine's success: `progressBar` full, `text` in a box (OK, program
    // caption), then EndDialogSucceeded.
    void EndWithSuccess(int progressBar, const std::string& text);
    void ResetCreatePage();
    // Sets the progress bar `control` from the job (position capped at `cap`).
    void ShowProgress(int control, int cap);

    // After all configuration sectors were written: readDiskConfig and configDirty for each
    // member disk, then applyConfiguration with `failureText`. False when the driver refused
    // (the message was shown; the engine's failure action follows) or the machine is lost
    // (the dialog has ended: ended() tells). Otherwise clears the reload flag and starts
    // `timer` with `period`.
    bool HandOffToDriver(std::span<const std::uint8_t> memberDisks, const std::string& failureText,
                         TimerId timer, std::chrono::milliseconds period);
    // One tick of a hand-off timer: RefreshAfterChange into the reload flag. When it succeeded
    // the timer is stopped, physicalDrivePath copied anew, and the result is true. When the
    // machine is lost, or the driver has not re-read the disks within the context's
    // reloadBound, the dialog ends as cut short (and the result is false).
    bool ReloadTick(TimerId timer);

    // --- a copy cut short ---
    // Why the machine's link is gone (DeviceIo::lostReason); empty while it answers.
    std::string MachineLost() const;
    // When the machine is lost: the copy stops, every timer too, the operator is told once
    // why and what the disks hold (`state`; by default what the journal tells: kept for the
    // resume, or removed once everything is written), and the dialog ends as failed. True
    // when it was lost.
    bool EndIfMachineLost(const char* state = nullptr);
    // A stop's undo that could not be written on every disk: says so with `left` (what the
    // disks may hold now); the journal stays for the resume.
    void ReportRestoreFailed(const std::string& left);

    // workerAlive += 1, running = 1, physicalDrivePath copied, the worker thread started with
    // `body`, the progress timer started (500 ms). `body` must lower workerAlive itself where
    // its engine says so; its transfers go through claim().
    void StartWorker(std::function<void()> body, TimerId progressTimer);
    // After `running` was cleared: waits until the worker has left, or waits for the window
    // thread (a prompt), so that the caller may write to the disks.
    void WaitForWorkerQuiet();
    // Waits at most `limit` for the worker thread to leave; true when it has.
    bool WaitForWorkerExit(std::chrono::milliseconds limit);
    // Destruction: running = 0, the timers stopped, queued worker work dropped, then
    // `whileAlive` (if any) is called while workerAlive is not 0 (each call followed by a
    // wait of up to 100 ms), then the worker is joined and the job freed. Idempotent.
    void DestroyDialog(std::initializer_list<TimerId> timerIds,
                       const std::function<void()>& whileAlive = {});

    // --- the claim (platform/DiskClaim.h): every write of the change goes through it ---
    // Window thread, before the change's first write (configuration sectors included): claims
    // the disks of `slots` (empty ones skipped) through the job's physical drive. When another
    // program uses one of them, says so (OK) and returns false: nothing may be written. The
    // claim is held until the dialog has ended and its worker has left, so the copy and the
    // restore after a stop reach these disks and no other, whatever the drives are renumbered
    // to meanwhile.
    bool ClaimDisks(std::span<const MemberSlot> slots);
    const DiskClaim& claim() const { return claim_; }

    // --- the journal (see JournalKeeper) ---
    // Window thread, before the first byte of a target is written: saves the new journal of
    // this copy. When it cannot be saved, says so (OK) and returns false; nothing may be
    // written then.
    bool JournalBegin(CopyEngine engine, std::span<const MemberSlot> sources,
                      std::span<const MemberSlot> targets, std::uint32_t blockSize);
    // A resumed copy carries on with the journal found on disk, first marked as this
    // program's. When another program's copy still holds it, says so (OK) and returns false:
    // nothing may be written then.
    bool JournalAdopt(const CopyJournal& journal);
    // Worker, before it moves the unit at `position`. An update that fails while not `forced`
    // is reported once and the copy goes on (the journal on disk lags, which is safe). A
    // forced one that fails is reported and the result is false: the worker must stop before
    // that unit.
    bool JournalReach(std::uint32_t position, bool forced);
    std::uint32_t JournalPosition() const { return journal_.journaled(); }
    // Window thread, once the copy has finished or its stop has put the disks back: removes
    // the journal; a failure is reported (OK).
    void JournalFinish();
    // Whether this copy's journal is on disk (begun or adopted, not finished).
    bool JournalKept() const { return journal_.kept(); }

    // --- worker side ---
    // First thing a worker does: when `running` was cleared before it ran, it counts as gone
    // at once (workerAlive = 0) and the result is false.
    bool WorkerMayRun();
    // The whole worker of the mirror and RAID 0+1 copies (rebuild, synchronisation): one chunk
    // buffer (`allocFailure` shown when it cannot be had), the pairs copied with `hooks` (their
    // texts go to `label`; failures ask the copy error prompt), then the completion check: "Copy
    // can not be finished", or `doneText` in `label` and finished = 1. Lowers workerAlive.
    void RunMirrorPairWorker(const char* allocFailure, int label, PairCopyHooks hooks,
                             const std::string& doneText);
    void WorkerText(int control, std::string text);
    // A box without owner, shown on the window thread while the worker waits.
    MsgAnswer WorkerMessage(const std::string& text, const std::string& caption, MsgButtons buttons,
                            MsgIcon icon);
    // A box without owner, queued for the window thread; the worker goes on at once. Queued
    // work runs before the next timer tick, so the box comes before anything the window side
    // does when it finds the worker gone.
    void WorkerNotice(const std::string& text, const std::string& caption, MsgButtons buttons,
                      MsgIcon icon);
    // The copy error prompt (Abort, Retry, Ignore; caption "ERROR"; no owner). On Abort the
    // window thread runs the stop routine before the worker gets the answer, so the worker
    // then finds `running` cleared. Abort when the dialog is going away, and without a box
    // when a stop has begun since the prompt was queued.
    MsgAnswer PromptCopyFailure();
    // One 64 KiB chunk buffer from the allocator (in memory the device lends when it can, so
    // that the driver reads and fills it in place); empty when it cannot be had. Its contents
    // are undefined.
    TransferBuffer AllocateChunkBuffer();

private:
    class RunningTimers;
    // Ends the dialog as failed with `text` (the copy stopped, every timer too), once.
    void EndCutShort(const std::string& text);
    // What the disks hold, as the journal tells (CutShortTexts.h).
    const char* DiskState() const;

    EngineContext ctx_;
    DiskClaim claim_;
    std::optional<ArrayIdentity> shownArray_;
    int shownArrayIndex_ = -1;
    std::vector<DiskIdentity> shownDisks_;
    JournalKeeper journal_{ctx_.journal};
    std::atomic<bool> journalWarned_{false};
    std::unique_ptr<RunningTimers> timers_;
    std::unique_ptr<CopyJob> job_;
    WorkerLink link_;
    std::thread worker_;
    bool reloadFlag_ = false;
    std::chrono::milliseconds reloadPeriod_{0}; // of the hand-off timer running
    std::chrono::milliseconds reloadWaited_{0}; // since the hand-off
    bool ended_ = false;
    bool succeeded_ = false;
    bool destroyed_ = false;
};

} // namespace kov
