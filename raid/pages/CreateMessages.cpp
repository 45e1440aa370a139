/*
 * Picks the create-only question by array type, so that the user learns of a data-keeping
 * alternative where the type has one.
 */
#include "raid/pages/CreateMessages.h"

#include "platform/driver/RaidConfigSector.h"

namespace kov {

// RunCreate fetches this text for every mode and replaces it for a copy. The result is a string
// literal, so it stays valid and must not be freed. Types without a copy option, unknown ones
// included, get the general text, so the result is never null.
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

} // namespace kov
