#pragma once
// The mirror duplicate: turns a data disk and an empty disk into a RAID 1 array and copies the
// data disk onto the other one. A state machine on the window thread (start, timers, stop)
// plus one worker thread for the copy; the view is a Qt dialog, the terminal or a test.
#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/CopyDialog.h"
#include "raid/pages/CreateRequest.h"

#include <cstdint>

namespace kov {

namespace duplicate {
// Controls of the dialog (resource 155).
inline constexpr int kStartButton = 1;
inline constexpr int kSourceEdit = 1025;
inline constexpr int kTargetEdit = 1026;
inline constexpr int kProgressBar = 1027;
inline constexpr int kProgressLabel = 1028;
// Timers.
inline constexpr TimerId kWaitTimer = 33; // reload before the copy, 1000 ms
inline constexpr TimerId kProgressTimer = 44;
inline constexpr TimerId kCancelTimer = 40; // reload after a stop, 1000 ms
inline constexpr int kWaitPeriodMs = 1000;
inline constexpr int kCancelPeriodMs = 1000;
inline constexpr std::uint32_t kTextEveryChunks = 101;
inline constexpr std::uint32_t kReadRetryLimit = 10;
inline constexpr std::uint32_t kWriteRetryLimit = 20;

inline constexpr const char* kCaption = "Mirror Duplicating Dialog";
inline constexpr const char* kJobFailed = "The Mirror Duplicate Structure creation fail.";
inline constexpr const char* kConfirm =
    "As soon as beginning to start duplicating, original data of destination disk would lose "
    "regardless of success or failure.\nPlease make sure that you want to continue ?";
inline constexpr const char* kRefreshBeforeFailed =
    "Fail to refresh the device as Mirror before duplicating.\nTerminate this action";
inline constexpr const char* kRefreshRestoreFailed =
    "Fail to refresh the device after restore Config from Mirror to single.\nPlease restart "
    "windows to refresh it.";
inline constexpr const char* kAllCapacity = "All Disk Copy Capacity = %6.2f GB";
inline constexpr const char* kRemaining = "Disk Copy Remaining Capacity = %6.2f GB";
inline constexpr const char* kAllocFailed = "Allocate buf for mirror duplicate fail.";
inline constexpr const char* kSucceeded = " Congratulations! Duplication Succeed.";
inline constexpr const char* kCancelled =
    " User cancel Duplication,so copy can not be finished !\n Terminate this action.";
// What the disks may hold when the undo of a stop could not be written (CutShortTexts.h).
inline constexpr const char* kRestoreLeft =
    "The target disk is copied only in part, and the disks may still carry the Mirror "
    "configuration.";
} // namespace duplicate

class MirrorDuplicate final : public CopyDialog {
public:
    // `request` is the creation page's validated request (members[0] source, members[1]
    // destination, dataSize set by CheckSourceFits); it must outlive the engine.
    MirrorDuplicate(EngineContext context, const CreateRequest& request);
    ~MirrorDuplicate() override;

    // Dialog initialisation: the job and the two disk descriptions. False when the job could
    // not be created (the message was shown and the dialog ended).
    bool initDialog();
    void start() override;
    // Carries on a duplicate that `journal` describes, after initDialog: no question, no
    // configuration write (the mirror is on the disks), the copy from the journaled sector.
    void resume(const CopyJournal& journal);
    // StopDuplicate.
    void stop() override;
    void close() override;
    void onTimer(TimerId id) override;

    // The RAID 1 configuration sector of one member (`memberPort` is that member's port + 1).
    static RaidConfigSector ComposeMirrorSector(const CopyJob& job, std::uint32_t created,
                                                std::uint8_t memberPort);
    void WriteMirrorConfig();
    // True when both zero sectors were written.
    bool ClearMirrorConfig();

private:
    void CopyLoop(); // worker thread
    // The rest of the stop once no reload is pending: the sectors cleared, the destination
    // stamped, the driver refreshed (cancel timer).
    void RestoreAfterStop();
    // Makes the two disks single again (and stamps the destination when `stamp`); the journal
    // goes once that is written, else the operator is told it failed and the journal stays.
    // False when the machine is lost (the dialog has ended).
    bool UndoMirror(bool stamp);
    bool WriteConfigSector(const MemberSlot& slot, const RaidConfigSector& sector);
    bool waitingForReload() const { return waitingBeforeCopy_; }

    const CreateRequest& request_;
    bool waitingBeforeCopy_ = false; // configuration written, worker not yet started
    bool stopAfterReload_ = false;   // stopped during that wait: restore once it is over
};

} // namespace kov
