#pragma once
// Listing a controller's arrays and the rules the delete / rebuild page applies to them.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"

#include <array>
#include <cstdint>
#include <string>

namespace kov {

struct ArrayList {
    std::array<std::uint8_t, 4> slots{0xFF, 0xFF, 0xFF, 0xFF}; // ArrayRecord indexes
    std::uint8_t count = 0;
};

// The arrays of controller `controller` that exist and have a type, in slot order. More than
// four: shows "Unknown error! Raid array numbers are wrong." and returns false (list empty).
bool ListArrays(RaidInventory& inventory, int controller, ArrayList& list,
                MsgOwner owner = nullptr);

// "[ %d ] : %s" with position + 1 and the array's name.
std::string ArrayListLine(int position, const ArrayRecord& array);

// A RAID 0+1 whose slots 0 and 1, or 2 and 3, are both present.
bool HasCompleteHalf(const ArrayRecord& array);

// A single disk exists, the array is broken, and it is a RAID 1, a RAID 0+1 with a complete
// half, or a RAID 5 that lacks exactly one member.
bool IsRebuildPossible(const ControllerRecord& controller, const ArrayRecord& array);

} // namespace kov
