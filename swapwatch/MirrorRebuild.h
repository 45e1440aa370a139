#pragma once
// The resync dialog's logic: a worker thread asks the driver to copy each out-of-step pair
// from its source to its target, 128 sectors at a time, then takes the non-sync mark off both
// configuration sectors; a 500 ms timer moves the progress bar and ends the dialog. A stopped
// or failed run leaves the marks of its unfinished pairs in place, so both halves stay as they
// were for the array and the next scan offers the set again.
#include "swapwatch/ConfigRewrite.h"
#include "swapwatch/DialogView.h"
#include "swapwatch/MonitorContext.h"
#include "swapwatch/WindowCall.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kov::swapwatch {

struct ResyncJob {
    std::uint8_t source1 = kNone;
    std::uint8_t source2 = kNone;
    std::uint8_t target1 = kNone;
    std::uint8_t target2 = kNone;
    std::uint8_t pairCount = 0;
    std::uint8_t type = 0;
    std::uint8_t adapterIndex = kNone;
    std::atomic<std::uint64_t> totalSectors{0};
    std::atomic<std::uint64_t> currentLba{0};
    std::atomic<std::uint64_t> copiedSectors{0};
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> done{0};
    std::atomic<std::uint8_t> workerCount{0};
    std::atomic<std::uint8_t> userAborted{0};
    std::atomic<std::uint8_t> machineLost{0}; // the worker left because no request gets through
    std::array<std::uint64_t, 2> pairTotal{};
    // The pairs' disks as they were when the copy started: the worker never reads the
    // AdapterTable, which a hot-plug may rescan meanwhile.
    std::array<MemberDisk, 2> sources{};
    std::array<MemberDisk, 2> targets{};

    std::uint8_t source(int i) const { return i == 0 ? source1 : source2; }
    std::uint8_t target(int i) const { return i == 0 ? target1 : target2; }
};

namespace resync {
inline constexpr int kDialog = 181;
inline constexpr int kSource1 = 1023;
inline constexpr int kSource2 = 1024;
inline constexpr int kProgressBar = 1025;
inline constexpr int kCombination1 = 1026;
inline constexpr int kTarget1 = 1027;
inline constexpr int kProgressText = 1028;
inline constexpr int kTarget2 = 1029;
inline constexpr int kCombination2 = 1030;
inline constexpr int kOk = 1;
inline constexpr int kProgressRange = 1000;
inline constexpr TimerId kTimer = 28;
inline constexpr std::chrono::milliseconds kTimerPeriod{500};
inline constexpr int kRetriesBeforePrompt = 5;
// Not one of the dialog's historical texts: the machine went away during the copy. %s the
// reason.
inline constexpr const char* kMachineLost =
    " The connection to the machine is lost: %s.\n The Rebuild action can not go on. The "
    "RAID keeps its non-sync mark and is offered again once the machine answers. ";
inline constexpr int kChunksPerText = 51;
} // namespace resync

class MirrorRebuild final : public TimerTarget {
public:
    using JobFactory = std::function<std::unique_ptr<ResyncJob>()>;
    MirrorRebuild(MonitorContext& context, DialogView& view, int selectedSet,
                  JobFactory makeJob = {});
    ~MirrorRebuild() override; // closes
    MirrorRebuild(const MirrorRebuild&) = delete;
    MirrorRebuild& operator=(const MirrorRebuild&) = delete;

    void open();
    // "Combination 1" (1) or "Combination 2" (2): exchanges that pair's source and target.
    void Combination(int which);
    // "OK": starts the copy.
    void start();
    void onTimer(TimerId id) override;
    // The dialog closes, any way: stops the worker and waits for it.
    void close();

    const ResyncJob* job() const { return job_.get(); }

private:
    void showPair(int i);
    void worker();
    void workerText(std::string text);
    MsgAnswer copyErrorPrompt();

    MonitorContext& context_;
    DialogView& view_;
    DialogBoxes boxes_;
    int selectedSet_;
    JobFactory makeJob_;
    std::unique_ptr<ResyncJob> job_;
    // The positions of the pairs, held from before the first copy until the worker has left.
    DiskClaim claim_;
    std::unique_ptr<WindowTimers> timers_;
    std::unique_ptr<WindowCall> link_;
    std::thread thread_;
    bool closed_ = false;
    bool abortHandled_ = false; // the timer ended the dialog after the user's Abort or a lost
                                // machine
};

} // namespace kov::swapwatch
