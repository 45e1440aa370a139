/*
 * Runs the creation of an array from the offered types to the final action. RunCreate records the
 * identity of the chosen disks, has prepare validate the request and fill in its capacity, checks
 * the sizes for a copy, asks the mode's question and then either writes the array or opens the
 * copy dialog. The request is changed along the way, so the order of the steps matters. Since a
 * box can stay open for long, the disks are compared with the recorded identities after each
 * question answered Yes.
 */
#include "raid/pages/CreateOperation.h"

#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/DiskSizeRule.h"

#include <algorithm>

namespace kov {

std::vector<std::uint32_t> OfferedCreateTypes(const ControllerRecord& c) {
    std::vector<std::uint32_t> types{kTypeJbod, kTypeRaid0, kTypeRaid1};
    // The second test keeps a count equal to kUnset8 from being taken for a large number of disks.
    if (c.singleDiskCount >= 4 && c.singleDiskCount != kUnset8)
        types.push_back(kTypeRaid01);
    return types;
}

CreateTypeOptions OptionsOfType(std::uint32_t type) {
    CreateTypeOptions options;
    options.blockSize = type == kTypeRaid0 || type == kTypeRaid01;
    options.mirrorOptions = type == kTypeRaid1;
    options.stripeOptions = type == kTypeRaid0;
    return options;
}

// An option counts only for its own type: a stripeOption of 1 with RAID 1 is ignored, and the
// result depends on mirrorOption alone.
CreateMode CreateModeOf(std::uint32_t type, int mirrorOption, int stripeOption) {
    if (type == kTypeRaid0 && stripeOption == 1)
        return CreateMode::Split;
    if (type == kTypeRaid1 && mirrorOption == 1)
        return CreateMode::Duplicate;
    return CreateMode::CreateOnly;
}

// A disk listed twice fails on its second turn, since its entry is no longer available: for 2, 5,
// 2 the first becomes the source, 5 a destination, and 2 is returned. Roles given before the
// failure stay in the table, and an empty list succeeds without a change.
std::optional<int> AssignCreateRoles(SingleDiskTable& table, std::span<const int> disks) {
    for (std::size_t k = 0; k < disks.size(); ++k) {
        auto entry =
            std::find_if(table.entries.begin(), table.entries.end(), [&](const SingleDiskEntry& e) {
                return e.disk == disks[k] && e.role == kRoleAvailable;
            });
        if (entry == table.entries.end())
            return disks[k];
        entry->role = k == 0 ? kRoleSource : kRoleDestination;
    }
    return std::nullopt;
}

namespace {

// Changed is kept apart from Stopped because the caller has to report the two differently.
enum class Step { Go, Stopped, Changed };

// Validation, capacity and the boot-disk warning; `unchanged` is asked after the warning.
Step prepare(RaidInventory& inventory, CreateRequest& request, MsgOwner owner,
             const std::function<bool()>& unchanged) {
    MessageBox& box = inventory.services().messageBox;
    auto refusal = ValidateCreateRequest(request);
    // The large-disk rule is asked only when the other rules hold, and the index is tested before
    // it selects a controller record.
    if (!refusal && request.controller < kMaxControllers)
        refusal = LargeDiskRefusal(inventory.controllers[request.controller], request.members);
    if (refusal) {
        box.show({*refusal, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner});
        return Step::Stopped;
    }
    // The capacity has to be in the request before prepare returns, as the split check and the
    // written sector use it.
    ComputeCapacity(inventory, request);
    if (HasBootDiskMember(inventory, request)) {
        if (box.show({kCreateBootWarning, kWarningCaption, MsgButtons::YesNo, MsgIcon::Exclamation,
                      owner}) != MsgAnswer::Yes)
            return Step::Stopped;
        if (!unchanged())
            return Step::Changed;
    }
    return Step::Go;
}

} // namespace

// The callback always answers true, so Changed cannot occur here, and a caller that needs the
// disks compared after the warning has to use RunCreate.
bool PrepareCreateRequest(RaidInventory& inventory, CreateRequest& request, MsgOwner owner) {
    return prepare(inventory, request, owner, [] { return true; }) == Step::Go;
}

CreateOutcome RunCreate(RaidInventory& inventory, CreateRequest& request, CreateMode mode,
                        const CopyDialogOpener& openCopyDialog, MsgOwner owner) {
    // This comes before the index is used on the controllers, and it stops without showing a
    // message.
    if (request.controller >= inventory.controllerCount)
        return CreateOutcome::Stopped;
    MessageBox& box = inventory.services().messageBox;
    // Taken before any box is shown, this is the state that each later check compares with.
    const std::vector<DiskIdentity> chosen =
        SingleDiskIdentities(inventory.controllers[request.controller], request.members);
    // The lambda shows the message itself, so its callers only return Changed.
    auto unchanged = [&] {
        if (SingleDisksUnchanged(inventory, request.controller, chosen))
            return true;
        ShowTargetsChanged(inventory, owner);
        return false;
    };
    if (!unchanged())
        return CreateOutcome::Changed;

    switch (prepare(inventory, request, owner, unchanged)) {
    case Step::Go:
        break;
    case Step::Stopped:
        return CreateOutcome::Stopped;
    case Step::Changed:
        return CreateOutcome::Changed;
    }

    // The size checks come before the question: nothing is asked of a copy that cannot run.
    auto tooSmall = [&](const char* text) {
        box.show({text, kInsufficientSizeCaption, MsgButtons::Ok, MsgIcon::Exclamation, owner});
        return CreateOutcome::Stopped;
    };
    const char* question = CreateOnlyConfirmation(request.type);
    switch (mode) {
    case CreateMode::Split:
        if (!CheckSourceFits(inventory, request))
            return tooSmall(kSplitTooSmall);
        // The order matters: CheckSourceFits also sets dataSize for the dialog, and this stricter
        // check needs the capacity that prepare computed.
        if (!SplitDataFits(inventory, request))
            return tooSmall(kSplitDataTooLarge);
        question = kSplitQuestion;
        break;
    case CreateMode::Duplicate:
        if (!CheckSourceFits(inventory, request))
            return tooSmall(kDuplicateTooSmall);
        question = kDuplicateQuestion;
        break;
    case CreateMode::CreateOnly:
        break;
    }
    if (box.show({question, kConfirmCaption, MsgButtons::YesNo, MsgIcon::Exclamation, owner}) !=
        MsgAnswer::Yes)
        return CreateOutcome::Declined;
    // The last comparison stands directly before the action, so a change made while the question
    // was open ends the run with nothing written.
    if (!unchanged())
        return CreateOutcome::Changed;

    if (mode != CreateMode::CreateOnly) {
        openCopyDialog(mode, request);
        return CreateOutcome::CopyDialogRan;
    }
    switch (CreateArray(inventory, request, owner)) {
    case CreateResult::Created:
        return CreateOutcome::Created;
    case CreateResult::WriteFailed:
        return CreateOutcome::WriteFailed;
    case CreateResult::InUse:
        return CreateOutcome::InUse;
    case CreateResult::ApplyFailed:
        break;
    }
    return CreateOutcome::ApplyFailed;
}

} // namespace kov
