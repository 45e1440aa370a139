#pragma once
// The create page's choice of members: the single-disk table, the three lists it feeds
// (available, source, destination), the remembered list positions and the disk whose
// information is shown; ADD >>, << REMOVE and the double-clicks move disks between the roles.
#include "library/RaidInventory.h"
#include "raid/pages/SingleDiskTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kov {

enum class CreateList { Available = 0, Source = 1, Destination = 2 };

class CreateSelection {
public:
    static constexpr std::uint8_t kNone = 255;

    SingleDiskTable table;
    std::uint8_t positions[3] = {kNone, kNone, kNone}; // remembered list positions
    bool sourceChosen = false;
    std::uint8_t selectedDisk = kNone;

    // All positions and the selected disk become none; the source slot empties.
    void clearChoice();
    // The disks of one list, in table order.
    std::vector<std::uint8_t> disksIn(CreateList list) const;
    // An entry chosen in one list: remembered there, forgotten in the two others.
    void select(CreateList list, int position);
    // ADD >> (or a double-click in the available list): the selected available disk becomes
    // the source when none is chosen, else a destination. False when nothing moved.
    bool add();
    // << REMOVE: the selected disk becomes available again. A disk chosen in the available list
    // stays chosen, and nothing moves.
    bool remove();
    // A double-click in the source or destination list: that entry becomes available.
    bool removeFrom(CreateList list, int position);

private:
    SingleDiskEntry* entryOf(std::uint8_t disk);
};

// Label 1080: the prompt without a selected disk, else the disk's location, capacity and boot
// capability.
std::string DiskInformationText(const ControllerRecord& c, std::uint8_t disk);

// Label 1081: the illustration of an array type.
const char* TypeIllustration(std::uint32_t type);

} // namespace kov
