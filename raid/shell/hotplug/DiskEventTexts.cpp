/*
 * Turns a hot-plug event and the current inventory into the title and note of the message dialog.
 * FillDiskEventDialog may first run the sync check and refresh the controllers; it then hands over
 * to DescribeDiskEvent, which just reads. Both look the disk up through DiskEventController, since
 * an event carries a port and a subport but no controller. The texts come from the disk record as
 * it stands at that moment, so a refresh has to precede the description.
 */
#include "raid/shell/hotplug/DiskEventTexts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kov {

namespace {

std::string format(const char* f, ...) {
    // vsnprintf cuts longer results at 511 characters and still terminates them, so a new text
    // must fit that length once its arguments are filled in.
    char buffer[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

// The length is bounded by N because a record's text may fill its array without a terminating
// zero; c_str() on the result is then fit for %s.
template <std::size_t N> std::string field(const std::array<char, N>& text) {
    return std::string(text.data(), ::strnlen(text.data(), N));
}

// Type names of the plug-in description, by configuration type code.
const char* typeName(unsigned type) {
    static const char* const names[] = {
        "Single Disk", "JBOD", "RAID 0 (Stripe)", "RAID 1 (Mirror)", "RAID 0+1 (St-Mr)", "RAID 5"};
    // Codes of 6 and above give nullptr, on which the caller leaves the type line out.
    return type < 6 ? names[type] : nullptr;
}

// Lines end in \r\n here, unlike the plug-out notes; MSGDlg::fill reduces them to \n for the
// label. An ATAPI device gets its model line alone, with no size or type.
std::string plugInDescription(const DiskRecord& d) {
    if (d.isAtapi != 0)
        return format(" This device is an Serial ATA - ATAPI :  %s\r\n", field(d.model).c_str());
    std::string text = format(" HD Name :  %s\r\n", field(d.model).c_str());
    text += format(" HD Size :  %s\r\n", field(d.capacityText).c_str());
    if (d.configType == 0) {
        text += format(" HD Type and Status :  %s", "Single Disk");
    } else if (const char* name = typeName(d.configType)) {
        static const char* const states[] = {" HD Type and Status :  Normal %s",
                                             " HD Type and Status :  Broken %s",
                                             " HD Type and Status :  Non-Sync %s"};
        // memberState picks the format and bounds the index: configType 3 with memberState 1 gives
        // "Broken RAID 1 (Mirror)", while a state of 3 or more adds no line.
        if (d.memberState < 3)
            text += format(states[d.memberState], name);
    }
    return text;
}

std::string plugOutNote(const DiskRecord& d) {
    // The set number shown is the low four bits of configSetId: 0x23 is shown as set 3.
    const int n = d.configSetId & 0xF;
    switch (d.configType) {
    case 0:
        return format(" Plugged out disk is a %s.\n Don't worry to do this !\n It won't have any "
                      "affection !",
                      "Single Disk");
    case 1:
        return format(" Plugged out  disk is a member of %s %d.\n After this action, you may "
                      "cause a BROKEN JBOD set.\n If this situation occur, the %s %d would become "
                      "an invalid raid.\n Please plug in this disk to rehabilitate.",
                      "KovJBOD_Set", n, "KovJBOD_Set", n);
    case 2:
        return format(" Plugged out  disk is a member of %s %d.\n After this action, you may "
                      "cause a BROKEN STRIPE set!\n If this situation occur, the %s %d would "
                      "become an invalid raid.\n Please plug in this disk to rehabilitate.",
                      "KovRaid0_Set", n, "KovRaid0_Set", n);
    case 3:
        return format(" Plugged out  disk is a member of %s %d.\n After this action, you may "
                      "cause a BROKEN MIRROR set !\n If this situation occur, don't worry . It "
                      "still was an valid raid.",
                      "KovRaid1_Set", n);
    case 4:
        return format(" Plugged out  disk is a member of %s %d.\n After this action, you may "
                      "cause a BROKEN RAID 0+1 set!\n The %s %d would become an invalid raid "
                      "without any RAID 0 member existing.\n If this situation occur, please plug "
                      "in this disk to rehabilitate.",
                      "KovRaid0+1_Set", n, "KovRaid0+1_Set", n);
    case 5:
        return format(" Plugged out  disk is a member of %s %d.\n After this action, you may "
                      "cause a BROKEN RAID_5 set!\n If this situation occur, the %s %d would "
                      "become an invalid raid.\n Please plug in this disk to rehabilitate.",
                      "KovRaid5_Set", n, "KovRaid5_Set", n);
    // An unknown type yields an empty string, which DescribeDiskEvent still stores as a note, so
    // the label is blanked.
    default:
        return {};
    }
}

} // namespace

int DiskEventController(const RaidInventory& inventory, const DiskEvent& event) {
    // Ports and subports come from the driver's event: an out-of-range one names no disk.
    if (event.port >= kPortsPerController || event.subport >= 4)
        return -1;
    // Both parts were range-checked above, so the index is formed from a valid position. The same
    // index is then tried on one controller after another.
    const auto index = static_cast<std::size_t>(diskIndexOf(event.port, event.subport));
    auto holds = [&](int i) {
        return inventory.controllers[static_cast<std::size_t>(i)].disks[index].present != 0;
    };
    // The count is tested before holds() indexes the array, so a selection outside the counted
    // controllers falls through to the search, as does one with no disk at this position.
    if (inventory.selectedController < inventory.controllerCount &&
        holds(inventory.selectedController))
        return inventory.selectedController;
    for (int i = 0; i < inventory.controllerCount; ++i)
        if (holds(i))
            return i;
    return -1;
}

namespace {

// The disk the event is about, or nullptr when no controller holds one there.
const DiskRecord* eventDisk(const RaidInventory& inventory, const DiskEvent& event) {
    const int found = DiskEventController(inventory, event);
    if (found < 0)
        return nullptr;
    return &inventory.controllers[static_cast<std::size_t>(found)]
                .disks[static_cast<std::size_t>(diskIndexOf(event.port, event.subport))];
}

} // namespace

DiskEventDialogText DescribeDiskEvent(const RaidInventory& inventory, const DiskEvent& event) {
    const int found = DiskEventController(inventory, event);
    // When no controller holds the disk, the selected one still decides how the title is worded;
    // the disk pointer below stays null.
    const ControllerRecord& c = inventory.controllers[found >= 0 ? static_cast<std::size_t>(found)
                                                                 : inventory.selectedController];
    const int port = event.port;
    const int subport = event.subport;
    // The port is compared first because it indexes c.ports, and an event may carry a port beyond
    // the array.
    const bool pm = port < kPortsPerController && c.family == 4 &&
                    c.ports[static_cast<std::size_t>(port)].pmAttached;
    const DiskRecord* disk = eventDisk(inventory, event);

    DiskEventDialogText out;
    switch (event.option) {
    case kDiskPlugIn:
        // Ports and subports count from 0 in the event and from 1 on screen: port 1, subport 2
        // reads "port 2 - subport 3" with pm set, and "SATA 2" without it.
        out.title =
            pm ? format("SATA device (port %d - subport %d) plug in !", port + 1, subport + 1)
               : format("SATA %d  plug in !", port + 1);
        out.note = disk ? plugInDescription(*disk) : std::string(text::kPlugInNotIdentified);
        break;
    case kDiskPlugOut:
        out.title =
            pm ? format("SATA device (port %d - subport %d) plug out !", port + 1, subport + 1)
               : format("SATA %d  plug out !", port + 1);
        // An empty string is still a set optional, so a plug-out without a known disk clears the
        // note and does not keep the resource's text.
        out.note = disk ? plugOutNote(*disk) : std::string();
        break;
    case kDiskPlugInUnstable:
        out.title = pm ? format("SATA device (port %d - subport %d)  plug in but not STABLE !",
                                port + 1, subport + 1)
                       : format("SATA %d  plug in but not STABLE !", port + 1);
        out.note = " This disk plugged in is not ready.\n Please check the SATA cable and power "
                   "line and re-plug in it.";
        break;
    // An unreadable event (option 0) ends here too: the title stays empty and the note unset.
    default:
        break;
    }
    return out;
}

void RefreshAllControllers(RaidInventory& inventory) {
    for (int i = 0; i < inventory.controllerCount; ++i) {
        inventory.mapPhysicalDrive(i);
        inventory.refreshController(i, true);
    }
}

DiskEventDialogText FillDiskEventDialog(RaidInventory& inventory, const DiskEvent& event,
                                        const std::function<bool(int controller)>& checkNonSync) {
    if (event.option == kDiskPlugIn && event.port < kPortsPerController && event.subport < 4) {
        const DiskRecord* disk = eventDisk(inventory, event);
        const bool atapi = disk != nullptr && disk->isAtapi != 0;
        // A disk that was not found counts as not ATAPI, so the check still runs for it. The
        // refresh may rewrite the records, which is why the description below looks the disk up
        // afresh.
        if (!atapi && checkNonSync && checkNonSync(inventory.selectedController))
            RefreshAllControllers(inventory);
    }
    return DescribeDiskEvent(inventory, event);
}

} // namespace kov
