/*
 * Turns a refused disk claim into a message for the operator and returns the claim either way, so
 * the caller has to test inUse() before its first write.
 */
#include "raid/pages/ChangeClaim.h"

namespace kov {

DiskClaim claimForChange(RaidInventory& inventory, int controller,
                         std::span<const std::uint8_t> disks, MsgOwner owner) {
    DiskClaim claim = inventory.claimDisks(controller, disks);
    if (claim.inUse())
        inventory.services().messageBox.show({inventory.claimRefusalText(controller, claim.busy()),
                                              kProgramCaption, MsgButtons::Ok, MsgIcon::None,
                                              owner});
    return claim;
}

} // namespace kov
