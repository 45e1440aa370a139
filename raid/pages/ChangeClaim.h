#pragma once
// The claim a change of the disks is written through (RaidInventory::claimDisks), taken before
// the change's first write; when another program uses one of the disks the operator is told,
// and nothing is written.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"

#include <cstdint>
#include <span>

namespace kov {

// The claim of `disks` on `controller`. When another program uses one of them, says so in a
// box (OK, owned by `owner`) and the claim holds nothing (inUse()).
DiskClaim claimForChange(RaidInventory& inventory, int controller,
                         std::span<const std::uint8_t> disks, MsgOwner owner = nullptr);

} // namespace kov
