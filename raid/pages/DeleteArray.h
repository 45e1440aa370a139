#pragma once
// Deleting an array (its members become single disks) and degrading a RAID 0+1 into two
// RAID 0 arrays that keep its data; the questions the page and the command line ask first.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"

#include <cstdint>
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

// Deletes array `arrayIndex` of controller `controller`: per present member the boot sector
// (fresh, or re-signed keeping the data), 512 zero bytes at configLba, readDiskConfig and
// configDirty; then applyConfiguration. True when the driver accepted the refresh.
bool DeleteArray(RaidInventory& inventory, int controller, int arrayIndex, bool keepData);

// Degrades a RAID 0+1 into two RAID 0 arrays (first set identifier from 0x20, the second one
// more). Members 0 and 1 form the first array and members 2 and 3 the second, by the slot
// each one holds in the RAID 0+1 (ports come from the first member's sector). A missing
// member stays in its array's descriptor, so that half becomes a broken RAID 0 and no
// present member's data is touched. True when the driver accepted the refresh.
bool DegradeArray(RaidInventory& inventory, int controller, int arrayIndex);

enum class DeleteOutcome {
    Declined, // a question answered No
    Done,     // start the reload
    Failed,   // the action failed (the driver's refusal was shown)
};

// "Delete / Degrade" pressed: the boot-disk warning when the array is bootable, the
// confirmation, then the chosen action.
DeleteOutcome ConfirmAndDelete(RaidInventory& inventory, int controller, int arrayIndex,
                               int degradeOption, MsgOwner owner = nullptr);

} // namespace kov
