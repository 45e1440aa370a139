/*
 * Derives the texts and control states of the device information page from controller, disk, array
 * and port records. The property functions share one scheme: build the labels, return them with
 * empty values if the index is out of range, then fill the values by position. ArrayState feeds
 * both the status text and the test that hides details of a broken array. The item data encoders
 * and DecodeTreeItem form a pair that has to agree on the bit layout. Nothing here changes a
 * record.
 */
#include "raid/pages/InfoViewRules.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ArrayNames.h"

#include <cstdio>

namespace kov {
namespace {

constexpr const char* kDash = "-";

// A flag or mode byte counts as set when it is neither 0 nor unset.
bool isSet(std::uint8_t v) {
    return v != 0 && v != kUnset8;
}
// Zero is a real mode number here, so unlike isSet this rejects just the unset value; mode 0 still
// counts as reported.
bool modeSet(std::uint8_t v) {
    return v != kUnset8;
}

// The result is cut at 159 characters. Arguments go straight to a C variadic call, so they must
// match the pattern's specifiers, and a std::string cannot be passed.
template <class... Args> std::string format(const char* pattern, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// An unset byte reads as "Not Supported", the same as 0.
const char* supported(std::uint8_t flag) {
    return isSet(flag) ? "Supported" : "Not Supported";
}

bool validDisk(int disk) {
    return disk >= 0 && disk < kDisksPerController;
}

// Capacity and boot ability of a broken array are hidden unless the array still runs.
bool brokenAndHidden(const ArrayRecord& a, std::uint8_t state) {
    if (state != 1)
        return false;
    switch (a.type) {
    case kTypeJbod:
    case kTypeRaid0:
    case kTypeRaid5:
        return true;
    case kTypeRaid01:
        // A broken RAID 0+1 with runningType 2 keeps its details; ArrayProperties describes that
        // case as downgraded rather than hidden.
        return a.runningType != 2;
    default:
        return false;
    }
}

std::vector<InfoProperty> labelsOnly(std::initializer_list<const char*> labels) {
    std::vector<InfoProperty> rows;
    for (const char* label : labels)
        rows.push_back({label, {}});
    return rows;
}

} // namespace

// The specs are function statics, so the returned reference stays valid after the call. The row
// count is twice the number of properties, because a spacer precedes each one: 13 physical
// properties give 26 rows, 6 array ones 12, 11 feature ones 22 and 3 port ones 6. Adding a label
// to a property function means raising the count here by two.
const InfoViewSpec& InfoViewSpecOf(int view) {
    static const InfoViewSpec physical{"Physical Device Information View",        154, "Items", 200,
                                       "Physical Device Information Description", 250, 26};
    static const InfoViewSpec array{"Raid Array Information View",        135, "Items", 150,
                                    "Raid Array Information Description", 300, 12};
    static const InfoViewSpec feature{"Serial ATA Features Supported View",
                                      162,
                                      "Serial ATA Capabilities and Features",
                                      320,
                                      "Supported",
                                      300,
                                      22};
    static const InfoViewSpec port{"Port capability and Information",
                                   162,
                                   "Port Multiplier Information and Capabilities",
                                   250,
                                   "Statement",
                                   200,
                                   6};
    static const InfoViewSpec none{
        "", 162, "Items", 200, "Physical Device Information Description", 250, 0};
    switch (view) {
    case kPhysicalView:
        return physical;
    case kArrayView:
        return array;
    case kFeatureView:
        return feature;
    case kPortView:
        return port;
    default:
        return none;
    }
}

// Port and subport are stored from 0 and shown from 1: behind a multiplier, port 0 with subport 2
// gives "Port 1 - Subport 3", otherwise port 0 gives "SATA - 1". The port bound is tested before
// c.ports is indexed.
std::string DiskLocationText(const ControllerRecord& c, const DiskRecord& d) {
    if (c.family == 4 && d.port < kPortsPerController && isSet(c.ports[d.port].pmAttached))
        return format("Port %d - Subport %d", d.port + 1, d.subport + 1);
    return format("SATA - %d", d.port + 1);
}

std::string ArrayStatusText(std::uint8_t state, std::uint32_t type) {
    const char* name = ArrayTypeDisplayName(type);
    switch (state) {
    case 0:
        return format("Normal %s", name);
    case 1:
        return format("Broken %s", name);
    case 2:
        return format("Non-Sync %s", name);
    default:
        return kDash;
    }
}

// The first member entry speaks for the whole array; the other members are not consulted. If it
// names no valid disk, the unset result makes ArrayStatusText return a dash and brokenAndHidden
// return false.
std::uint8_t ArrayState(const ControllerRecord& c, const ArrayRecord& a) {
    const std::uint8_t d = a.members[0].diskIndex;
    return validDisk(d) ? c.disks[d].memberState : kUnset8;
}

std::vector<InfoProperty> PhysicalProperties(const ControllerRecord& c, int disk) {
    // The values below are assigned by row number, so inserting or moving a label means
    // renumbering the assignments that follow it.
    std::vector<InfoProperty> rows = labelsOnly({
        " Model Name",
        " Location",
        " Serial Number",
        " Device Type",
        " Disk Capacity",
        " 48bit support",
        " Serial ATA specification support",
        " Disk Boot ability",
        " Device Support Transfer Mode",
        " Device Current Mode",
        " Disk Status",
        " Raid Family",
        " ATA specification version supported",
    });
    if (!validDisk(disk))
        return rows;
    const DiskRecord& d = c.disks[disk];
    const bool atapi = isSet(d.isAtapi);
    rows[0].value = recordText(d.model);
    rows[1].value = DiskLocationText(c, d);
    rows[2].value = atapi ? kDash : recordText(d.serial);
    rows[3].value = atapi ? "Serial ATA ATAPI device" : "Serial ATA device";
    rows[4].value = atapi ? kDash : recordText(d.capacityText);
    rows[5].value = atapi ? kDash : (isSet(d.lba48) ? "Yes" : "No");
    rows[6].value = isSet(d.sataCapsValid) ? "Yes" : "No";
    // Boot ability is told just for a disk outside an array (configType 0); for arrays,
    // ArrayProperties has its own row.
    rows[7].value = !atapi && d.configType == 0
                        ? (isSet(d.mbrBootable) ? "Bootable Disk" : "Non-Bootable Disk")
                        : kDash;
    // The fastest reported family wins: Ultra DMA, then multiword DMA, then PIO. With udmaMode 5
    // and mwdmaMode 2 the text names Ultra DMA mode 5.
    if (modeSet(d.udmaMode))
        rows[8].value = format("Ultra DMA mode %d and below are supported", d.udmaMode);
    else if (modeSet(d.mwdmaMode))
        rows[8].value = format("Multiword DMA mode %d and below are supported", d.mwdmaMode);
    else
        rows[8].value = format("PIO mode %d are supported", d.pioMode);
    // The family name follows from dmaActive and udmaMode, but the number is currentMode. An
    // active disk with udmaMode 6 and currentMode 5 shows "Ultra DMA mode 5 is selected".
    if (isSet(d.dmaActive) && modeSet(d.udmaMode))
        rows[9].value = format("Ultra DMA mode %d is selected", d.currentMode);
    else if (isSet(d.dmaActive))
        rows[9].value = format("Multiword DMA mode %d is selected", d.currentMode);
    else
        rows[9].value = format("PIO mode %d is selected", d.currentMode);
    if (atapi)
        rows[10].value = kDash;
    else if (d.configType == 0)
        rows[10].value = "Single Disk";
    else if (d.configType >= 1 && d.configType <= 5)
        rows[10].value = ArrayStatusText(d.memberState, d.configType);
    else
        rows[10].value = kDash;
    // The arrayIndex bound is tested before the array's name is read, so a disk without a valid
    // array gets a dash.
    rows[11].value = !atapi && d.arrayIndex < kArraysPerController && d.configType != 0
                         ? "Disk belongs to " + recordText(c.arrays[d.arrayIndex].name)
                         : kDash;
    if (atapi)
        rows[12].value = kDash;
    else
        rows[12].value = format(d.ataVersion > 3 ? "ATA/ATAPI-%d" : "ATA-%d", d.ataVersion);
    return rows;
}

std::vector<InfoProperty> ArrayProperties(const ControllerRecord& c, int array) {
    std::vector<InfoProperty> rows =
        labelsOnly({" Raid Name", " Raid Status", " Raid Action", " Array Boot ability",
                    " Raid Capacity", " Array Block Size"});
    if (array < 0 || array >= kArraysPerController)
        return rows;
    const ArrayRecord& a = c.arrays[array];
    const std::uint8_t state = ArrayState(c, a);
    const bool hidden = brokenAndHidden(a, state);
    rows[0].value = recordText(a.name);
    rows[1].value = ArrayStatusText(state, a.type);
    // An array out of sync is still running, so states 0 and 2 share this text. The broken cases
    // that keep running must be tested before the general "Hidden" branch, which would otherwise
    // take them.
    if (state == 0 || state == 2)
        rows[2].value = format("%s Type runing", ArrayTypeDisplayName(a.type));
    else if (state == 1 && a.type == kTypeRaid1)
        rows[2].value = "Broken RAID 1 (Mirror) Type runing";
    else if (state == 1 && a.type == kTypeRaid01 && a.runningType == 2)
        rows[2].value = "Downgraded RAID 0+1 (similar to RAID 0) Type runing";
    else if (state == 1)
        rows[2].value = "Hidden";
    else
        rows[2].value = kDash;
    rows[3].value = hidden ? kDash : (isSet(a.bootable) ? "Bootable Array" : "Non-Bootable Array");
    rows[4].value = hidden ? std::string(kDash) : recordText(a.capacityText);
    // Block size is shown for the striped types. The stored value is halved, so 128 becomes " 64
    // K"; the cast makes the argument fit %d.
    if (a.type == kTypeRaid0 || a.type == kTypeRaid01 || a.type == kTypeRaid5)
        rows[5].value = format(" %d K", static_cast<int>(a.blockSize / 2));
    else
        rows[5].value = kDash;
    return rows;
}

std::vector<InfoProperty> FeatureProperties(const ControllerRecord& c, int disk) {
    std::vector<InfoProperty> rows = labelsOnly({
        " Device Location",
        " SATA signaling speed",
        " Native Command Queuing",
        " Receipt of host-initiated interface power management requests",
        " Device initiate interface power management",
        " DMA Setup Auto-activate optimization",
        " Non-zero buffer offsets in DMA Setup FIS",
        " Phy event counters",
        " Software settings preservation",
        " Asynchronous notification",
        " In-order data delivery",
    });
    if (!validDisk(disk))
        return rows;
    const DiskRecord& d = c.disks[disk];
    rows[0].value = DiskLocationText(c, d);
    if (d.sataGen == 1)
        rows[1].value = "Supports Serial ATA Gen-1 signaling speed (1.5Gbps)";
    else if (d.sataGen == 2)
        rows[1].value = "Supports Serial ATA Gen-2 signaling speed";
    else
        rows[1].value = kDash;
    // The order must match the labels from row 2 on: flags[0] fills the command queuing row and
    // flags[8] the in-order delivery row. A new flag needs its label at the same place.
    const std::uint8_t flags[] = {d.ncq,
                                  d.hostPmRequests,
                                  d.dipm,
                                  d.dmaSetupAutoActivate,
                                  d.nonZeroBufferOffsets,
                                  d.phyEventCounters,
                                  d.settingsPreservation,
                                  d.asyncNotification,
                                  d.inOrderDelivery};
    for (std::size_t k = 0; k < std::size(flags); ++k)
        rows[2 + k].value = supported(flags[k]);
    return rows;
}

std::vector<InfoProperty> PortProperties(const ControllerRecord& c, int port) {
    std::vector<InfoProperty> rows =
        labelsOnly({" Subport Numbers", " NCQ capability", " Power management capability"});
    // A negative or too large port leaves the three values empty and keeps c.ports from being read
    // out of range.
    if (port < 0 || port >= kPortsPerController)
        return rows;
    const PortRecord& p = c.ports[port];
    rows[0].value = format("%d", p.subportCount);
    rows[1].value = supported(p.ncqSupported);
    rows[2].value = supported(p.pmSupported);
    return rows;
}

std::string ControllerListEntry(const ControllerRecord& c) {
    return c.family == 4 ? "Kov  M7(R4)  Raid Controller" : "Kov  M7(R2)  Raid Controller";
}

// Indexes are stored plus one, so that zero in a field means absent. Disk 0 is 0x1, array 0 is
// 0x100 and port 0 is 0x110000; disk 2 as a member of array 0 is 0x103.
std::uint32_t DiskItemData(int disk) {
    return static_cast<std::uint32_t>(disk + 1);
}
std::uint32_t PortMultiplierItemData(int port) {
    return 0x100000u | (static_cast<std::uint32_t>(port + 1) << 16);
}
std::uint32_t ArrayItemData(int array) {
    return static_cast<std::uint32_t>(array + 1) << 8;
}
std::uint32_t MemberItemData(int array, int disk) {
    return ArrayItemData(array) + static_cast<std::uint32_t>(disk + 1);
}

// The port bit is tested first, because port data has an empty low byte and would otherwise pass
// for an array. A member decodes as its disk, dropping the array: 0x103 gives disk 2. Data 0 gives
// array -1, for which ArrayProperties returns bare labels.
TreeItemRef DecodeTreeItem(std::uint32_t data) {
    if (data & 0x100000u)
        return {TreeItemRef::Port, static_cast<int>((data >> 16) & 0xF) - 1};
    if (data & 0xFF)
        return {TreeItemRef::Disk, static_cast<int>(data & 0xFF) - 1};
    return {TreeItemRef::Array, static_cast<int>((data >> 8) & 0xFF) - 1};
}

InfoControls InfoControlsFor(const ControllerRecord& c) {
    InfoControls controls;
    // Without a usable array count all controls stay disabled, including the port ones set further
    // down.
    if (PageRefusesController(c) || c.arrayCount == 0 || c.arrayCount == kUnset8)
        return controls;
    controls.viewRadios = true;
    controls.featureRadio = c.sataDiskCount != 0 && c.sataDiskCount != kUnset8;
    if (c.family == 4) {
        // Just ports 0 and 1 are examined, so portRadios 2 and 3 remain false. Re-enumeration
        // needs a multiplier on one of the two, while changing settings needs one of them to be
        // valid.
        for (int p = 0; p < 2; ++p)
            controls.portRadios[p] = isSet(c.ports[p].pmAttached);
        controls.reenumerate = controls.portRadios[0] || controls.portRadios[1];
        controls.changeSetting = isSet(c.ports[0].valid) || isSet(c.ports[1].valid);
    }
    controls.result = true;
    return controls;
}

bool UsesSataFeatureDialog(const ControllerRecord& c) {
    return isSet(c.ports[0].pmSupported) || isSet(c.ports[1].pmSupported);
}

} // namespace kov
