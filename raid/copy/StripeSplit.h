#pragma once
// The stripe split: turns a data disk and one to three empty disks into a RAID 0 array and
// moves the data disk's contents block by block into stripe order, in place on the data disk
// and onto the others. One pass from low to high addresses: nothing is overwritten before it
// has been read, but an interrupted move leaves the data disk in neither layout.
#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/CopyDialog.h"
#include "raid/pages/CreateRequest.h"

#include <cstdint>

namespace kov {

namespace split {
// Controls of the dialog (resource 156).
inline constexpr int kStartButton = 1;
inline constexpr int kSourceEdit = 1029;
inline constexpr int kTargetEdit = 1035;
inline constexpr int kProgressBar = 1032;
inline constexpr int kProgressLabel = 1031;
// Timers.
inline constexpr TimerId kWaitTimer = 66; // reload before the move, 500 ms
inline constexpr TimerId kProgressTimer = 55;
inline constexpr TimerId kFinishTimer = 60; // reload after the move, 500 ms
inline constexpr int kHandOffPeriodMs = 500;
inline constexpr std::uint32_t kTextEveryBlocks = 51;
inline constexpr std::uint32_t kRetryLimit = 10;
// Sectors 0..62 of the data disk stay where they are.
inline constexpr std::uint32_t kDataStart = 63;

inline constexpr const char* kCaption = "Stripe Splitting Dialog ";
inline constexpr const char* kJobFailed = "The Stripe Split Structure creation fail.";
inline constexpr const char* kConfirm =
    "As soon as beginning to start splitting, the data of source disk has been split and can't "
    "be rebuilt if data splitting fail.\nBesides, all data of destination disks would lose "
    "regardless of success or failure.\n\n Please make sure that you want to continue ?";
inline constexpr const char* kRefreshFailed =
    "Fail to refresh the device as Stripe.\nPlease restart windows to refresh it.";
inline constexpr const char* kAllCapacity = "All copy capacity for Splitting = %6.2f GB";
inline constexpr const char* kRemaining = "Remaining capacity for Splitting = %6.2f GB";
inline constexpr const char* kAllocFailed = "Allocate buf for split duplicate fail.";
inline constexpr const char* kMoveFailed =
    "Data copy fail, source disk data has crashed !\nThis phenomenon may be relative with HDD's "
    "quality or some incorrect actions by user.\n\nTerminate this action.";
inline constexpr const char* kSucceeded = " Congratulations! Splitting Succeed.";
inline constexpr const char* kCancelWhileMoving =
    "User cancel stripe splitting,so copy can not finish.\nSource disk data has crashed !";
// Not one of the dialog's historical texts: a split stopped while the stripe is declared over
// data not yet all moved. %u blocks moved, %u blocks in all, then one of the two below.
inline constexpr const char* kStoppedMidway =
    "Splitting is stopped before it is finished.\nThe disks carry the Stripe configuration, "
    "but only %u of the %u blocks of the source disk are moved.\n%s";
inline constexpr const char* kResumeFinishes =
    "The copy journal is kept: 'kovraidctl resume' finishes the splitting.";
inline constexpr const char* kLeftInPart = "The data of the source disk is left split in part.";
} // namespace split

// Where source block b of a split goes: member b mod N, at that member's sector
// 63 + (b div N) * blockSize.
struct SplitBlockPlace {
    std::uint32_t member;
    std::uint32_t lba;
};
SplitBlockPlace SplitBlockTarget(std::uint32_t block, std::uint32_t memberCount,
                                 std::uint32_t blockSize);

class StripeSplit final : public CopyDialog {
public:
    // `request`: the creation page's validated request (members[0] the data disk, the
    // destinations after it); it must outlive the engine.
    StripeSplit(EngineContext context, const CreateRequest& request);
    ~StripeSplit() override;

    // Dialog initialisation: the job, the source description and one line per destination.
    bool initDialog();
    void start() override;
    // Carries on a split that `journal` describes, after initDialog: no question, no first
    // configuration write (the stripe is on the disks); the move restarts at the journaled
    // block, which is safe to read again (see CopyJournal.h), and ends as a split does.
    void resume(const CopyJournal& journal);
    // The stop (Ctrl-C, the title-bar close): once the stripe is declared, the worker stops at
    // its next block and the operator is told that the disks are split in part (the journal
    // keeps where); a move that ended before the stop took effect is finished as usual, and a
    // split whose final configuration is written waits for the driver as usual. The close
    // ends the dialog in every case.
    void stop() override;
    void close() override;
    void onTimer(TimerId id) override;

    // The RAID 0 configuration sector of member i.
    static RaidConfigSector ComposeStripeSector(const CopyJob& job, int member,
                                                std::uint32_t created);
    // Claims every member of the stripe (ClaimDisks): start and resume do, before anything is
    // written.
    bool ClaimMembers();
    // Writes every member's sector, member 0 first; staggered: member i's time is t + 16 i.
    void WriteStripeConfig(bool staggered);
    // WriteStripeConfig, then the hand-off for all members with `timer` (500 ms). When the
    // driver refuses the refresh the dialog ends and nothing is undone.
    bool SplitAndHandOff(TimerId timer, bool staggered);

    // The slot of stripe member i: the data disk for 0, destination i - 1 otherwise.
    static const MemberSlot& MemberOf(const CopyJob& job, int member);

private:
    void MoveLoop(); // worker thread
    // The move is done: the final configuration, the hand-off (finish timer), the journal.
    void Complete();
    bool declared_ = false;        // the staggered stripe is on the disks, the final one not yet
    std::uint32_t firstBlock_ = 0; // where the move starts (a resumed split)
    bool DataFitsArray() const;

    const CreateRequest& request_;
};

} // namespace kov
