#include "raid/pages/CreateMessages.h"

#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/DiskSizeRule.h"

namespace kov {

const char* CreateOnlyConfirmation(std::uint32_t type) {
    if (type == kTypeRaid0)
        return " If you want to create this Raid 0 array, all data on the disks you selected "
               "would lose !\n\n Maybe you can select split data function to create the Raid 0 "
               "array.\n After splitting, all data of source disk could be reserved and split "
               "to all members.\n But the data of destination disks would lose.\n\n Are you "
               "sure to continue with using 'create only' option ? \n";
    if (type == kTypeRaid1)
        return " If you want to create this Raid 1 array, all data on the disks you selected "
               "would lose !\n\n Maybe you can select duplicate function to create the Raid 1 "
               "array.\n After duplicating, all data of source disk could be reserved and "
               "copied to destination disk.\n\n Are you sure to continue with using 'create "
               "only' option ? \n";
    return " If you want to create this RAID, all data on the disks you selected would lose !\n "
           "Are you sure to continue ? \n";
}

bool PrepareCreateRequest(RaidInventory& inventory, CreateRequest& request, MsgOwner owner) {
    MessageBox& box = inventory.services().messageBox;
    auto refusal = ValidateCreateRequest(request);
    if (!refusal && request.controller < kMaxControllers)
        refusal = LargeDiskRefusal(inventory.controllers[request.controller], request.members);
    if (refusal) {
        box.show({*refusal, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner});
        return false;
    }
    ComputeCapacity(inventory, request);
    if (HasBootDiskMember(inventory, request)) {
        const MsgAnswer answer = box.show(
            {kCreateBootWarning, kWarningCaption, MsgButtons::YesNo, MsgIcon::Exclamation, owner});
        if (answer != MsgAnswer::Yes)
            return false;
    }
    return true;
}

bool ConfirmCreateOnly(RaidInventory& inventory, std::uint32_t type, MsgOwner owner) {
    return inventory.services().messageBox.show({CreateOnlyConfirmation(type), kConfirmCaption,
                                                 MsgButtons::YesNo, MsgIcon::Exclamation, owner}) ==
           MsgAnswer::Yes;
}

} // namespace kov
