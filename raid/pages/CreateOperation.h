#pragma once
// Creating an array as one operation, for the create page and the command line alike: which
// types and options a controller offers, the roles the chosen disks take, and the sequence
// CREATE runs (the request prepared, the size checks of a copy, the mode's question, then
// the create-only action or the copy dialog), acting on the disks the user confirmed or on
// none. The rules and texts of each step are in CreateArray.h and CreateMessages.h.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "raid/pages/CreateRequest.h"
#include "raid/pages/SingleDiskTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kov {

// The types the page offers, in list order: JBOD, RAID 0, RAID 1, and RAID 0+1 when the
// controller has at least four single disks. RAID 5 is never offered by the page.
std::vector<std::uint32_t> OfferedCreateTypes(const ControllerRecord& c);

// What a type offers besides its members: a block size (RAID 0 and RAID 0+1), the mirror's
// duplicate option (RAID 1), the stripe's split option (RAID 0).
struct CreateTypeOptions {
    bool blockSize = false;
    bool mirrorOptions = false;
    bool stripeOptions = false;
};
CreateTypeOptions OptionsOfType(std::uint32_t type);

enum class CreateMode {
    CreateOnly, // the create-only action
    Duplicate,  // RAID 1 built from a data disk: the mirror duplicate dialog
    Split,      // RAID 0 built from a data disk: the stripe split dialog
};
// The page's choice: "Create and Duplicate" for a RAID 1, "Create and Split" for a RAID 0
// (options 0 or 1), else the create-only action.
CreateMode CreateModeOf(std::uint32_t type, int mirrorOption, int stripeOption);

// The chosen disks take the roles ADD gives them in `table` (from CollectSingleDisks): the
// first the source, the rest destinations. The first disk that is not an available single
// disk of the table, or nothing when all took their role.
std::optional<int> AssignCreateRoles(SingleDiskTable& table, std::span<const int> disks);

// CREATE up to the dispatch: validates (a broken rule's message in a plain box, a member too
// large for an array's configuration included), computes the capacity and asks the boot-disk
// warning when a member is bootable. False when the request was refused or the warning
// answered No.
bool PrepareCreateRequest(RaidInventory& inventory, CreateRequest& request,
                          MsgOwner owner = nullptr);

enum class CreateOutcome {
    Stopped,       // a rule or a size check refused (its message shown), or the boot-disk
                   // warning was answered No: nothing written, the choice may stay
    Declined,      // the mode's question answered No: nothing written
    Changed,       // the disks changed before the action (kTargetsChanged shown)
    Created,       // the sectors are written and the driver re-reads them: reload
    WriteFailed,   // a member's write failed (CreateArray); the driver re-reads: reload
    ApplyFailed,   // the driver refused the refresh (its message was shown)
    InUse,         // another program uses a member (its message shown): nothing written
    CopyDialogRan, // the copy dialog ran; it reports and reloads by itself
};

// Opens the copy dialog of `mode` (Duplicate or Split) for the request, modally.
using CopyDialogOpener = std::function<void(CreateMode mode, const CreateRequest& request)>;

// The whole of CREATE for a built request on its controller: PrepareCreateRequest; for a
// split CheckSourceFits and SplitDataFits, for a duplicate CheckSourceFits (their messages);
// the question of the mode; then CreateArray, or `openCopyDialog`. Before the first question
// and after each one, the members must still be the single disks they were when CREATE was
// pressed (SingleDisksUnchanged), else nothing is done but kTargetsChanged.
CreateOutcome RunCreate(RaidInventory& inventory, CreateRequest& request, CreateMode mode,
                        const CopyDialogOpener& openCopyDialog, MsgOwner owner = nullptr);

} // namespace kov
