/*
 * Builds the in-memory picture of the controllers and provides the index checks, handle handling
 * and counts that the other operations rely on. Construction clears the records, lets discover()
 * fill the array from the front, then queries, maps and refreshes each controller found. Mapping
 * has to precede the refresh because configuration and boot sectors are read through the mapped
 * drive path. A driver request opens the controller's handle with openController and sets it back
 * to 0 afterwards. The counting methods work from the records alone, without asking the driver.
 */
#include "library/RaidInventory.h"

#include "library/DriverMessages.h"
#include "library/InventoryAccess.h"
#include "library/RecordText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace kov {

namespace {

// fillUnset overwrites whole records with memset, which is valid only for trivially copyable
// types. Adding a member such as std::string to a record stops the build here.
static_assert(std::is_trivially_copyable_v<ControllerRecord>);

constexpr int kDeviceNames = 7; // "Scsi0:" to "Scsi6:"
constexpr std::string_view kTargetMark = "KovRaid";
constexpr std::size_t kFamilyChar = 20;   // the digit right after "\Device\Scsi\KovRaid"
constexpr std::size_t kInstanceChar = 21; // the character after it

// Every byte becomes 0xFF, so a 32-bit field reads 0xFFFFFFFF and a character array has no
// terminator until text is stored in it.
template <class Record> void fillUnset(Record& record) {
    std::memset(static_cast<void*>(&record), 0xFF, sizeof(Record));
}

// The fill must come first, since it would wipe out the zeros. A field added to a record starts
// unset unless it is also cleared here; family and setId, for instance, stay 0xFF.
void clearRecords(ControllerRecord& c) {
    fillUnset(c);
    c.selected = 0;
    c.singleDiskCount = 0;
    c.arrayCount = 0;
    c.sataDiskCount = 0;
    c.handle = 0;
    c.reloadPending = 0;
    for (DiskRecord& d : c.disks) {
        d.deviceTreeItem = 0;
        d.present = 0;
        d.isAtapi = 0;
        d.hasConfig = 0;
        d.configBootMark = 0;
        d.mbrBootable = 0;
        d.configDirty = 0;
        d.atSubportZero = 0;
        d.capacityOverflow = 0;
        d.sataCapsValid = 0;
        d.lba48 = 0;
        d.dmaActive = 0;
    }
    for (ArrayRecord& a : c.arrays) {
        a.arrayTreeItem = 0;
        a.exists = 0;
        a.bootMarked = 0;
        a.bootable = 0;
        a.memberCount = 0;
        a.presentMembers = 0;
        a.blockSize = 0;
    }
    for (PortRecord& p : c.ports) {
        p.portTreeItem = 0;
        p.valid = 0;
        p.pmAttached = 0;
        p.NCQEnable = 0;
        p.PartialEnable = 0;
        p.ICCPartialEnable = 0;
        p.ICCPartialTimer = 0;
        p.SlumberEnable = 0;
        p.ICCSlumberEnable = 0;
        p.ICCSlumberTimer = 0;
    }
}

// Longer text is cut to N - 1 characters, so a 64-character field keeps at most 63 and stays
// terminated.
template <std::size_t N> void setText(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    text.copy(field.data(), std::min(text.size(), N - 1));
}

// Family from the adapter's device target: 1, 2 or 4 from the family digit, unset for another
// character, 0 when the target ends right after it.
std::uint8_t familyOf(const std::array<char, 64>& target) {
    if (target[kInstanceChar] == '\0')
        return 0;
    switch (target[kFamilyChar]) {
    case '1':
        return 1;
    case '2':
        return 2;
    case '4':
        return 4;
    default:
        return kUnset8;
    }
}

} // namespace

RaidInventory::RaidInventory(const PlatformServices& services) : services_(services) {
    for (ControllerRecord& c : controllers)
        clearRecords(c);
    discover();
    for (int i = 0; i < controllerCount; ++i) {
        queryControllerInfo(i);
        mapPhysicalDrive(i);
        refreshController(i, false);
    }
}

RaidInventory::~RaidInventory() {
    closeAllHandles();
}

// Controller indices are dense and differ from SCSI port numbers: if only Scsi2: and Scsi4: match,
// they become controllers 0 and 1 with scsiPort 2 and 4.
void RaidInventory::discover() {
    controllerCount = 0;
    for (int n = 0; n < kDeviceNames && controllerCount < kMaxControllers; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "Scsi%d:", n);
        // Zero-filled, so that looking at fixed positions in a short target finds '\0' and not
        // leftover bytes.
        std::array<char, 64> target{};
        if (!services_.io.queryDosDevice(name, target))
            continue;
        const std::string_view text(target.data(), recordText(target).size());
        if (text.find(kTargetMark) == std::string_view::npos)
            continue;
        const std::uint8_t family = familyOf(target);
        // familyOf also recognises family 1, but only 2 and 4 have ports and arrays in
        // familyShape, so the rest are passed over.
        if (family != 2 && family != 4)
            continue;
        ControllerRecord& c = controllers[controllerCount];
        setText(c.devicePath, std::string("\\\\.\\") + name);
        c.scsiPort = static_cast<std::uint8_t>(n);
        c.family = family;
        // Stored 0-based: the character '1' gives 0 and '3' gives 2.
        c.instance = static_cast<std::uint8_t>(target[kInstanceChar] - '1');
        ++controllerCount;
    }
}

bool RaidInventory::validController(int i) const {
    return i >= 0 && i < controllerCount;
}

// A failed open is not reported: whatever open() returns is stored, which is why closeAllHandles
// tests for kInvalidHandle as well as 0.
void RaidInventory::openController(int i) {
    if (!validController(i))
        return;
    ControllerRecord& c = controllers[i];
    c.handle = services_.io.open(recordText(c.devicePath), Access::ReadWrite);
}

void RaidInventory::closeAllHandles() {
    for (int i = 0; i < controllerCount; ++i) {
        ControllerRecord& c = controllers[i];
        if (c.handle != 0 && c.handle != kInvalidHandle)
            services_.io.close(c.handle);
        c.handle = 0;
    }
}

// A drive belongs to the controller when its SCSI port number equals scsiPort; the first match
// wins. If none matches, the path stays empty and false is returned.
bool RaidInventory::mapPhysicalDrive(int i) {
    if (!validController(i))
        return false;
    ControllerRecord& c = controllers[i];
    setText(c.physicalDrivePath, "");
    // The bound is inclusive: family 4 tries 12 drive numbers, 0 to 11, and family 2 tries 8.
    const int lastDrive = c.family == 4 ? 11 : 7;
    for (int k = 0; k <= lastDrive; ++k) {
        char path[32];
        std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", k);
        const DeviceHandle drive = services_.io.open(path, Access::Read);
        if (drive == kInvalidHandle)
            continue;
        ScsiAddress address;
        const bool matched =
            GetScsiAddress(services_.io, drive, address) && address.portNumber == c.scsiPort;
        // Closing before the match is acted on means neither the return nor the next round leaves
        // the drive open.
        services_.io.close(drive);
        if (matched) {
            setText(c.physicalDrivePath, path);
            return true;
        }
    }
    return false;
}

void RaidInventory::queryControllerInfo(int i) {
    if (!validController(i))
        return;
    ControllerRecord& c = controllers[i];
    openController(i);
    ControllerInfoRecord record = controllerInfoRequest();
    if (QueryControllerInfo(services_.io, c.handle, record)) {
        for (int w = 0; w < 3; ++w)
            c.controllerInfo[w] = record.words[w];
    } else {
        // A failed query leaves zeros here, not the unset value.
        c.controllerInfo = {0, 0, 0};
    }
    c.handle = 0;
}

std::uint8_t RaidInventory::countSingleDisks(int i) const {
    if (!validController(i))
        return 0;
    std::uint8_t n = 0;
    for (const DiskRecord& d : controllers[i].disks) {
        // A disk whose configuration sector could not be read has hasConfig 0 and so counts as
        // single too.
        if (d.present && d.atSubportZero && !d.isAtapi && !d.hasConfig)
            ++n;
    }
    return n;
}

std::uint8_t RaidInventory::countSataDisks(int i) const {
    if (!validController(i))
        return 0;
    std::uint8_t n = 0;
    for (const DiskRecord& d : controllers[i].disks) {
        if (d.present && d.sataCapsValid)
            ++n;
    }
    return n;
}

std::uint8_t RaidInventory::countArrays(int i) const {
    if (!validController(i))
        return 0;
    std::uint8_t n = 0;
    // All 16 slots are scanned whatever the family; a slot that was never filled has exists 0 from
    // clearRecords.
    for (const ArrayRecord& a : controllers[i].arrays) {
        if (a.exists)
            ++n;
    }
    return n;
}

bool RaidInventory::useLabelBackground() const {
    const OsVersion version = services_.system.osVersion();
    // Versions 5.0 and 5.2 give false at once. Version 5.1 and other major versions give true
    // unless the process runs under WOW64.
    if (version.major == 5 && version.minor != 1)
        return false;
    return !services_.system.isWow64Process();
}

} // namespace kov
