#pragma once
// Creating an array on the selected controller: the single disks, the set identifier, the
// request, its validation and capacity, the size checks of the copy engines, and the
// create-only action that writes the members' configuration sectors.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/CreateRequest.h"
#include "raid/pages/SingleDiskTable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kov {

// Rebuilds the table from the selected controller's single disks (present, at subport 0, no
// configuration, not ATAPI). False after showing "Unknown error! single disk numbers are
// wrong." when the count differs from the controller's singleDiskCount.
bool CollectSingleDisks(RaidInventory& inventory, SingleDiskTable& table, MsgOwner owner = nullptr);

// The set identifier of a new array of `type` on the selected controller.
std::uint8_t ChooseSetId(const RaidInventory& inventory, std::uint32_t type);
// The same search on any controller, starting from `first` (degrade starts at 0x20).
std::uint8_t ChooseSetIdFrom(const ControllerRecord& controller, std::uint8_t first);

// The request for CREATE: the table's source in members[0], destinations after it in table
// order; blockSize only for RAID 0 and RAID 0+1 (128 for RAID 5, else 0).
CreateRequest BuildCreateRequest(const RaidInventory& inventory, const SingleDiskTable& table,
                                 std::uint32_t type, std::uint32_t blockSize, std::uint8_t setId);

// The message of the first rule the request breaks, or nothing.
std::optional<std::string> ValidateCreateRequest(const CreateRequest& request);

// Sets capacity (and for RAID 5 raid5LogStart / raid5LogLength) in unsigned 32-bit arithmetic.
void ComputeCapacity(const RaidInventory& inventory, CreateRequest& request);

// True when a member's sector 0 holds an active partition.
bool HasBootDiskMember(const RaidInventory& inventory, const CreateRequest& request);

// Size check before a split (type 2) or a duplicate (type 3); sets dataSize when it passes.
bool CheckSourceFits(const RaidInventory& inventory, CreateRequest& request);

// Before a split, after CheckSourceFits and ComputeCapacity: the source's data (all but its
// first 63 and its last 16 sectors) fits the new stripe's rows, which end below the members'
// configuration sectors. The size rule alone does not ensure it: the stripe loses each
// member's rounding to the block size.
bool SplitDataFits(const RaidInventory& inventory, const CreateRequest& request);

// The configuration sector creation writes to every member; memberPort is left 0 (it is set
// per member before the write).
RaidConfigSector ComposeCreateSector(const RaidInventory& inventory, const CreateRequest& request,
                                     std::uint32_t created);

// What a page shows after WriteFailed, before its reload.
inline constexpr const char* kCreateWriteFailed =
    "Fail to write the configuration sector of a member disk; the action stopped there.\nAfter "
    "the refresh, the disks written before it show as a broken array that can be deleted.";

enum class CreateResult {
    Created,     // sectors written and the driver accepted the refresh: start the reload
    WriteFailed, // a member's write failed and the action stopped there; the driver was told
                 // to re-read what was written (the members before it: a broken array)
    ApplyFailed, // the driver refused the refresh (its message was shown)
    InUse,       // another program uses a member (the message was shown); nothing written
};

// The create-only action for a validated request with its capacity computed. The members are
// claimed first (claimForChange, its box owned by `owner`). The caller starts its reload loop
// when the result is Created or WriteFailed: after a failed write the driver re-reads too, so
// that the members already written show as the broken array they now are, as after a failed
// delete, and the pages do not go on from records the disks no longer match.
CreateResult CreateArray(RaidInventory& inventory, const CreateRequest& request,
                         MsgOwner owner = nullptr);

// Writes zeros over a RAID 5 member's parity-log region through `claim`; false when it stopped
// early.
bool ClearRaid5Log(RaidInventory& inventory, const DiskClaim& claim, int controller, int disk,
                   std::uint32_t logStart, std::uint32_t logLength);

} // namespace kov
