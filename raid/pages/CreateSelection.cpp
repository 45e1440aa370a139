/*
 * Moves disks between the available, source and destination lists by changing only the role stored
 * in each table entry; the lists themselves are rebuilt from those roles on request. A click goes
 * through select, which turns a list position into a disk index, and add or remove then acts on
 * that remembered disk. sourceChosen has to agree with the roles, because it alone decides whether
 * the next add makes a source or a destination. The two text functions at the end depend only on
 * their arguments.
 */
#include "raid/pages/CreateSelection.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"

#include <cstdio>

namespace kov {
namespace {

std::uint8_t roleOf(CreateList list) {
    switch (list) {
    case CreateList::Source:
        return kRoleSource;
    case CreateList::Destination:
        return kRoleDestination;
    case CreateList::Available:
        break;
    }
    return kRoleAvailable;
}

} // namespace

// Roles in the table are left as they are, so sourceChosen matches them again only once the
// entries are reset or refilled too.
void CreateSelection::clearChoice() {
    for (std::uint8_t& p : positions)
        p = kNone;
    sourceChosen = false;
    selectedDisk = kNone;
}

std::vector<std::uint8_t> CreateSelection::disksIn(CreateList list) const {
    std::vector<std::uint8_t> disks;
    // Entries with disk 0xFF are unused rows; skipping them means a list position is not a table
    // index.
    for (const SingleDiskEntry& e : table.entries)
        if (e.disk != 0xFF && e.role == roleOf(list))
            disks.push_back(e.disk);
    return disks;
}

// With disks 4 and 2 in the source list, position 1 selects disk 2 and leaves the other two lists
// without a position. A position outside the list, such as -1, clears the whole selection.
void CreateSelection::select(CreateList list, int position) {
    const auto disks = disksIn(list);
    for (int l = 0; l < 3; ++l)
        positions[l] = kNone;
    if (position < 0 || position >= static_cast<int>(disks.size())) {
        selectedDisk = kNone;
        return;
    }
    positions[static_cast<int>(list)] = static_cast<std::uint8_t>(position);
    selectedDisk = disks[position];
}

SingleDiskEntry* CreateSelection::entryOf(std::uint8_t disk) {
    if (disk == kNone)
        return nullptr;
    // The pointer refers into table.entries, so a role written through it shows up in the next
    // disksIn call.
    for (SingleDiskEntry& e : table.entries)
        if (e.disk == disk)
            return &e;
    return nullptr;
}

// Needs a preceding select on the available list, since both its position and selectedDisk are
// checked. Success clears them, so a second call without a new selection moves nothing.
bool CreateSelection::add() {
    const std::uint8_t position = positions[static_cast<int>(CreateList::Available)];
    if (position == kNone || position >= table.count)
        return false;
    SingleDiskEntry* e = entryOf(selectedDisk);
    if (!e || e->role != kRoleAvailable)
        return false;
    if (!sourceChosen) {
        e->role = kRoleSource;
        sourceChosen = true;
    } else {
        e->role = kRoleDestination;
    }
    selectedDisk = kNone;
    positions[static_cast<int>(CreateList::Available)] = kNone;
    return true;
}

bool CreateSelection::remove() {
    SingleDiskEntry* e = entryOf(selectedDisk);
    // An available disk stays as it is, chosen: the next ADD moves it.
    if (!e || e->role == kRoleAvailable)
        return false;
    // Freeing the source slot makes the next added disk the source, even while destinations are
    // already chosen.
    if (e->role == kRoleSource)
        sourceChosen = false;
    e->role = kRoleAvailable;
    selectedDisk = kNone;
    for (std::uint8_t& p : positions)
        p = kNone;
    return true;
}

bool CreateSelection::removeFrom(CreateList list, int position) {
    if (list == CreateList::Available)
        return false;
    // A position outside the list leaves no selected disk, so remove then returns false.
    select(list, position);
    return remove();
}

std::string DiskInformationText(const ControllerRecord& c, std::uint8_t disk) {
    if (disk >= kDisksPerController)
        return "< Disk Information >\r\n     Please select one disk to see its information if "
               "available disks exist !";
    const DiskRecord& d = c.disks[disk];
    const std::string capacity = recordText(d.capacityText);
    // Both 0 and 0xFF, the unset value, count as not bootable.
    const char* boot = d.mbrBootable != 0 && d.mbrBootable != 0xFF ? "Bootable" : "Non-Bootable";
    char text[256];
    // Ports and subports are stored from zero and shown from one: port 2, subport 0 reads "Port 3
    // - Subport 1", or "SATA - 3" without the subport form. The port bound is tested before it
    // indexes c.ports.
    if (c.family == 4 && d.port < kPortsPerController && c.ports[d.port].pmAttached != 0 &&
        c.ports[d.port].pmAttached != 0xFF)
        std::snprintf(text, sizeof text,
                      "<Disk Information>\r\n     Disk Location : Port %d - Subport %d\r\n     "
                      "Disk Capacity : %s\r\n     Disk boot capability : This HDD is %s.",
                      d.port + 1, d.subport + 1, capacity.c_str(), boot);
    else
        std::snprintf(text, sizeof text,
                      "<Disk Information>\r\n     Disk Location : SATA - %d\r\n     Disk Capacity "
                      ": %s\r\n     Disk boot capability : This HDD is %s.",
                      d.port + 1, capacity.c_str(), boot);
    return text;
}

const char* TypeIllustration(std::uint32_t type) {
    switch (type) {
    case kTypeRaid0:
        return "     RAID 0 : Striping mode. High performance but high risks of data security. "
               "Because any one disk crash, Raid 0 must crash.";
    case kTypeRaid1:
        return "     RAID 1 : Mirroring mode for high data security feature. Only support two "
               "disks to create.";
    case kTypeRaid01:
        return "     RAID 0+1 : Striping & Mirroring mode. At least four HDDs are required. "
               "Medium between performance and data security can be achieved.";
    case kTypeRaid5:
        return "     RAID 5 : Including a rotating parity array, so all read and write operations "
               "can be overlapped. At least three HDDs are required. ";
    // Any code not listed above, including an unset type, gets the JBOD text, so the result is
    // never null.
    default:
        return "     JBOD : Several HDDs configured as a single HDD. High Capacity feature "
               "without performance and data security.";
    }
}

} // namespace kov
