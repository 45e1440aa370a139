/*
 * Builds the texts shown for a selected array: a delete or degrade note, a rebuild note and the
 * detail fields. The notes depend only on the array's type, its name and the degrade option. The
 * details also read the controller record, since an array's state and its members' ports are kept
 * with the disks. Nothing is stored between calls, and a null array is accepted throughout and
 * gives a general text or dashes.
 */
#include "raid/pages/DeletePageText.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/InfoViewRules.h"

#include <cstdio>

namespace kov {
namespace {

// Every "%s" of the pattern becomes the array's name.
std::string withName(std::string text, const std::string& name) {
    // The search goes on behind the inserted name, so a name that itself holds "%s" is not
    // expanded again and the loop ends.
    for (std::size_t at = text.find("%s"); at != std::string::npos;
         at = text.find("%s", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

} // namespace

std::string DeleteNote(const ArrayRecord* array, int degradeOption) {
    if (!array)
        return "<Delete/Degrade Note>\r\n Delete/Degrade is available when raid array existing.";
    const std::string name = recordText(array->name);
    switch (array->type) {
    case kTypeRaid1:
        return withName("<Delete Note>\r\n After deleting %s, two members changed as single disk "
                        "!\r\n The data of both are the same as %s.",
                        name);
    case kTypeRaid01:
        // Only option 1 on a RAID 0+1 gives the degrade note; with another value the data is lost,
        // and the delete note says so.
        if (degradeOption == 1)
            return withName("<Degrade Note>\r\n After degrading, members changed as two Raid 0 "
                            "array with the same data of %s !\r\n If %s is broken, one of them "
                            "would be a broken Raid 0 array.",
                            name);
        return withName("<Delete Note>\r\n The degrading option is available when completed RAID "
                        "0 member of RAID 0+1 exist.\r\n After deleting %s, all members changed "
                        "as single disks without any partition.",
                        name);
    default:
        return withName("<Delete Note>\r\n After deleting %s, all raid members changed as single "
                        "disk without any partition.",
                        name);
    }
}

std::string RebuildNote(const ArrayRecord* array) {
    // With no array selected, type 0 and an empty name avoid reading the null pointer; the general
    // note below uses no name.
    const int type = array ? array->type : 0;
    const std::string name = array ? recordText(array->name) : std::string();
    switch (type) {
    case kTypeRaid1:
        return "<Rebuild Note>\r\n If both broken MIRROR and single disk exist, REBUILD option is "
               "available.";
    case kTypeRaid01:
        return withName("<Rebuild Note>\r\n If %s is a broken raid and completed RAID 0 member "
                        "exist,\r\n REBUILD option would be available with single disk existing.",
                        name);
    case kTypeRaid5:
        return withName("<Rebuild Note>\r\n If %s is a broken raid and only lack one member,\r\n "
                        "REBUILD option would be available with single disk existing.",
                        name);
    default:
        return "<Rebuild Note>\r\n If broken Mirror/Raid 0+1 confirm rebuilding requests and "
               "single disk exist,\r\n REBUILD option would be available.";
    }
}

ArrayDetails ArrayDetailsFor(const ControllerRecord& c, const ArrayRecord* array) {
    ArrayDetails details;
    if (!array)
        return details;
    const ArrayRecord& a = *array;
    const std::uint8_t state = ArrayState(c, a);
    details.status = ArrayStatusText(state, a.type);
    // State 1 is broken. Capacity and boot ability then stay "-" unless the array can still run: a
    // mirror on its remaining member, a RAID 0+1 on a complete half.
    const bool shown = state != 1 || a.type == kTypeRaid1 || HasCompleteHalf(a);
    if (shown) {
        details.capacity = recordText(a.capacityText);
        details.bootAbility =
            a.bootable != 0 && a.bootable != kUnset8 ? "Bootable Array" : "Non-Bootable Array";
    }
    char text[96];
    if (a.type == kTypeRaid0 || a.type == kTypeRaid01 || a.type == kTypeRaid5) {
        // Halving turns 512-byte sectors into K: a blockSize of 128 shows as " 64 K".
        std::snprintf(text, sizeof text, " %d K", static_cast<int>(a.blockSize / 2));
        details.blockSize = text;
    }
    if (a.type == kTypeRaid01)
        details.completedRaid0 = HasCompleteHalf(a) ? "Yes" : "No";
    // Drops the default "-" because lines are appended below; an array without usable members ends
    // with an empty text.
    details.members.clear();
    // The count comes from the record, so it is capped to keep the loop inside the members table.
    const int present = a.presentMembers < kMembersPerArray ? a.presentMembers : kMembersPerArray;
    for (int k = 0; k < present; ++k) {
        const std::uint8_t disk = a.members[k].diskIndex;
        // A slot without a valid disk is skipped before its index reaches c.disks.
        if (disk >= kDisksPerController)
            continue;
        const DiskRecord& d = c.disks[disk];
        const std::string model = recordText(d.model);
        // The port range is tested before c.ports is indexed. Ports and subports count from 0 but
        // are shown from 1: port 0, subport 2 gives "(port 1 - subport 3)".
        if (c.family == 4 && d.port < kPortsPerController && c.ports[d.port].pmAttached != 0 &&
            c.ports[d.port].pmAttached != kUnset8)
            std::snprintf(text, sizeof text, "%s  (port %d - subport %d)\r\n", model.c_str(),
                          d.port + 1, d.subport + 1);
        else
            std::snprintf(text, sizeof text, "%s  (SATA-%d)\r\n", model.c_str(), d.port + 1);
        details.members += text;
    }
    return details;
}

} // namespace kov
