#pragma once
// Deleting an array (its members become single disks) and degrading a RAID 0+1 into two
// RAID 0 arrays that keep its data; the questions the page and the command line ask first.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kov {

enum class DeleteAction {
    DeleteFresh,    // fresh boot sectors: the members lose their data
    DeleteKeepData, // RAID 1: sector 0 re-signed, partitions kept
    Degrade,        // RAID 0+1 into two RAID 0 arrays
};

// Which action "Delete / Degrade" runs for the array and the page's degrade option (0 or 1).
DeleteAction ChooseDeleteAction(const ArrayRecord& array, int degradeOption);

inline constexpr const char* kDeleteBootWarning =
    " Selected array may be the  BOOT OS  device. Please check !\n If yes, your system would "
    "crash.\n\n Are you sure to continue ? \n";
std::string DeleteConfirmation(DeleteAction action, const std::string& arrayName);

// The array's name as listed (the record's 40 bytes up to the first NUL).
std::string ArrayName(const ArrayRecord& array);

enum class ChangeResult {
    Applied,     // sectors written and the driver accepted the refresh: start the reload
    NotPossible, // nothing written (not such an array, or its sector could not be read)
    WriteFailed, // a configuration sector could not be written; the action stopped there
                 // and the driver re-read what was written (a broken array, to act on again)
    ApplyFailed, // the driver refused the refresh (its message was shown)
    InUse,       // another program uses a member (the message was shown); nothing written
    Changed,     // the array changed before the action (kTargetsChanged shown): nothing written
};

// What the page shows after WriteFailed, before the reload.
inline constexpr const char* kChangeWriteFailed =
    "Fail to write the configuration sector of a member disk; the action stopped there.\nAfter "
    "the refresh, the array that is left can be deleted or degraded again to finish it.";

// Deletes array `arrayIndex` of controller `controller`: per present member the boot sector
// (fresh, or sector 0 re-signed keeping its partitions), 512 zero bytes at configLba,
// readDiskConfig and configDirty; then applyConfiguration with the delete text (also after a
// failed write, which stops the members' loop: the rest is a broken array to delete again).
// The present members are claimed before anything is written (claimForChange, its box owned
// by `owner`); so are the members a degrade writes.
ChangeResult DeleteArray(RaidInventory& inventory, int controller, int arrayIndex, bool keepData,
                         MsgOwner owner = nullptr);

// Degrades a RAID 0+1 into two RAID 0 arrays that keep its data: the first set identifier is
// searched from 0x20, the second is one more; created + 16 and + 32; names "KovRaid0_SET%d".
//
// The halves are taken by member slot, not by position among the present members: slots 0
// and 1 form the first RAID 0, slots 2 and 3 the second. A member that is missing keeps its
// place: its port comes from the RAID 0+1's descriptor (the slot the driver assembled it in)
// and stays in its half's descriptor, so that half shows as a broken RAID 0 and its present
// member keeps its data untouched; only configuration sectors are written. A RAID 0+1 without
// a complete half is refused (NotPossible), as neither half could run.
//
// A degrade that stopped at a failed write leaves a RAID 0+1 without the members it wrote;
// degrading that again finishes the job: a missing member whose disk already holds its half's
// RAID 0 sector counts for that half, whose set identifier is kept.
ChangeResult DegradeArray(RaidInventory& inventory, int controller, int arrayIndex,
                          MsgOwner owner = nullptr);

// Whether DegradeArray can act on the array: a RAID 0+1 whose sector can be read and which
// has a complete half (counting the members an earlier degrade already wrote).
bool IsDegradePossible(RaidInventory& inventory, int controller, int arrayIndex);

// "Delete / Degrade" pressed: the boot-disk warning when the array is bootable, the
// confirmation, then the chosen action on the array the questions were about, wherever the
// records hold it after them (Changed when they hold it no more, see ConfirmedTargets).
// Nothing when a question was answered No.
std::optional<ChangeResult> ConfirmAndDelete(RaidInventory& inventory, int controller,
                                             int arrayIndex, int degradeOption,
                                             MsgOwner owner = nullptr);

} // namespace kov
