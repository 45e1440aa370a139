/*
 * Lists a controller's arrays by slot and decides whether a broken array can be rebuilt. The rules
 * only read the records, while ListArrays also fills the caller's list and may show a message box.
 */
#include "raid/pages/ArrayRules.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"

#include <cstdio>

namespace kov {

bool ListArrays(RaidInventory& inventory, int controller, ArrayList& list, MsgOwner owner) {
    list = ArrayList{};
    const ControllerRecord& c = inventory.controllers[controller];
    int found = 0;
    for (int a = 0; a < kArraysPerController; ++a) {
        const ArrayRecord& array = c.arrays[a];
        if (!array.exists || array.type == 0)
            continue;
        if (found < static_cast<int>(list.slots.size()))
            list.slots[found] = static_cast<std::uint8_t>(a);
        // Counting goes on past the last list slot, so that an excess is noticed below instead of
        // being cut off silently.
        ++found;
    }
    if (found > static_cast<int>(list.slots.size())) {
        list = ArrayList{};
        inventory.services().messageBox.show({"Unknown error! Raid array numbers are wrong.",
                                              kProgramCaption, MsgButtons::Ok, MsgIcon::None,
                                              owner});
        return false;
    }
    list.count = static_cast<std::uint8_t>(found);
    return true;
}

std::string ArrayListLine(int position, const ArrayRecord& array) {
    char line[64];
    std::snprintf(line, sizeof line, "[ %d ] : %s", position + 1, recordText(array.name).c_str());
    return line;
}

bool HasCompleteHalf(const ArrayRecord& array) {
    if (array.type != kTypeRaid01)
        return false;
    // Slots are tested in pairs, 0 with 1 and then 2 with 3. Both bounds apply to the second slot
    // of the pair, so an odd last member is never paired with a slot outside the array.
    for (int i = 0; i + 1 < array.memberCount && i + 1 < kMembersPerArray; i += 2)
        if (array.slotPresent[i] == 1 && array.slotPresent[i + 1] == 1)
            return true;
    return false;
}

bool IsRebuildPossible(const ControllerRecord& controller, const ArrayRecord& array) {
    // kUnset8 marks a field that was never filled in. It is not zero, so without these tests it
    // would pass for a disk count or a broken flag.
    if (controller.singleDiskCount == 0 || controller.singleDiskCount == kUnset8 || !array.broken ||
        array.broken == kUnset8)
        return false;
    switch (array.type) {
    case kTypeRaid1:
        return true;
    case kTypeRaid01:
        return HasCompleteHalf(array);
    case kTypeRaid5:
        // Exactly one member may be missing: 4 members with 3 present pass, while 4 with 2
        // present, or with all present, do not.
        return array.memberCount == array.presentMembers + 1;
    default:
        return false;
    }
}

} // namespace kov
