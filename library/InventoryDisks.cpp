// RaidInventory: disks and ports (identification, configuration and boot sectors, port query).
#include "library/DriverMessages.h"
#include "library/IdentifyDecoder.h"
#include "library/InventoryAccess.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"
#include "library/SectorIo.h"

namespace kov {

using namespace inventory;

// On failure only present is cleared and the other fields keep what they held, so test present
// before relying on them. Success records the position that later sector transfers use.
int RaidInventory::identifyDisk(int i, int p, int s) {
    if (!validController(i) || !validPosition(p, s))
        return kCtlInvalidHandle;
    ControllerRecord& c = controllers[i];
    DiskRecord& disk = c.disks[diskIndexOf(p, s)];
    openController(i);
    IdentifyReply reply;
    const int result = IdentifyDevice(services_.io, c.handle, static_cast<std::uint8_t>(p),
                                      static_cast<std::uint8_t>(s), reply);
    c.handle = 0;
    if (result != kCtlSuccess) {
        disk.present = 0;
        return result;
    }
    disk.present = 1;
    disk.port = static_cast<std::uint8_t>(p);
    disk.subport = static_cast<std::uint8_t>(s);
    disk.configDirty = 0;
    // For example, port 1 subport 0 is disk index 4 and gets the flag, while port 1 subport 2 is
    // index 6 and does not. readConfigSector and countSingleDisks pass over disks without it.
    if (s == 0)
        disk.atSubportZero = 1;
    decodeIdentify(reply, disk);
    return kCtlSuccess;
}

// Repeated attempts are made only for family 4 with retry on; in other cases, a bad index
// included, identifyDisk runs once and its result decides.
bool RaidInventory::identifyDiskRetry(int i, int p, int s, bool retry) {
    if (!retry || !validController(i) || controllers[i].family != 4)
        return identifyDisk(i, p, s) == kCtlSuccess;
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        const int result = identifyDisk(i, p, s);
        if (result == kCtlSuccess)
            return true;
        // The wait follows kCtlFailed only, and only when another attempt is left. Other errors
        // are retried at once, and the last failure returns without delay.
        if (result == kCtlFailed && attempt + 1 < kRetryAttempts)
            services_.clock.sleepFor(kRetryWait);
    }
    return false;
}

// False can also mean that the sector could not be read, not just that no partition is marked
// active.
bool RaidInventory::isBootSectorActive(int i, int p, int s) {
    if (!validController(i) || !validPosition(p, s))
        return false;
    std::array<std::uint8_t, 512> sector{};
    if (!ReadSectors(services_, recordText(controllers[i].physicalDrivePath),
                     static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(s), sector, 0))
        return false;
    // The four partition entries of a master boot record start at byte 446 and are 16 bytes long,
    // so the next is at 462. The first byte of an entry is its active mark.
    for (std::size_t offset : {446u, 462u, 478u, 494u}) {
        if (sector[offset] == kBootMark)
            return true;
    }
    return false;
}

void RaidInventory::readConfigSector(int i, int d) {
    if (!validController(i) || !validDisk(d))
        return;
    DiskRecord& disk = controllers[i].disks[d];
    if (!disk.atSubportZero)
        return;
    // Such a disk has an unset configLba, so this test must come before the read that uses it.
    if (disk.capacityOverflow) { // no configuration sector can describe it
        disk.hasConfig = 0;
        return;
    }
    std::array<std::uint8_t, 512> bytes{};
    if (!ReadSectors(services_, recordText(controllers[i].physicalDrivePath), disk.port,
                     disk.subport, bytes, disk.configLba)) {
        disk.hasConfig = 0;
        return;
    }
    const RaidConfigSector sector = readRecord<RaidConfigSector>(bytes, 0);
    // The type is stored before the validity check, so configType changes even when hasConfig ends
    // up 0.
    disk.configType = sector.type();
    if (sector.valid()) {
        disk.configMemberCount = sector.memberCount();
        disk.configNonSync = sector.nonSync;
        disk.configSetId = sector.setId;
        disk.configBootByte = sector.bootByte;
        disk.configCapacity = sector.capacity;
        disk.hasConfig = 1;
    } else {
        disk.configSetId = kUnset8;
        disk.hasConfig = 0;
    }
}

// Run this after identifyDisk, which supplies present, port and subport. Absent and ATAPI disks
// are not read at all.
void RaidInventory::readDiskConfig(int i, int d) {
    if (!validController(i) || !validDisk(d))
        return;
    DiskRecord& disk = controllers[i].disks[d];
    if (disk.present && !disk.isAtapi) {
        readConfigSector(i, d);
        disk.mbrBootable = isBootSectorActive(i, disk.port, disk.subport) ? 1 : 0;
    }
    disk.configBootMark = disk.configBootByte == kBootMark ? 1 : 0;
}

// The indices are not checked here, so the caller must do it, as queryPort does. Anything already
// in record is overwritten by the request and then by the reply.
int RaidInventory::sendPortQuery(int i, int p, PortInfoRecord& record) {
    openController(i);
    record = portQueryRequest();
    const int result =
        PortCommand(services_.io, controllers[i].handle, static_cast<std::uint8_t>(p), record);
    controllers[i].handle = 0;
    return result;
}

int RaidInventory::queryPort(int i, int p) {
    if (!validController(i) || p < 0 || p >= kPortsPerController)
        return kCtlInvalidHandle;
    PortRecord& port = controllers[i].ports[p];
    PortInfoRecord reply;
    const int result = sendPortQuery(i, p, reply);
    // A failed query also drops the multiplier flag, so the port is no longer taken to have
    // subports behind it.
    if (result != kCtlSuccess) {
        port.pmAttached = 0;
        port.valid = 0;
        return result;
    }
    port.pmAttached = reply.pmAttached;
    if (reply.pmAttached) {
        port.subportCount = reply.subportCount;
        port.pmExtra = reply.pmExtra;
    } else {
        port.subportCount = 0;
        // Without a multiplier the port's only disk is at subport 0, so for port 1 this looks at
        // disk index 4. If it is absent the port becomes invalid although the result is still
        // kCtlSuccess: callers must look at valid as well. It also means the disk has to be
        // identified before its port is queried.
        if (!controllers[i].disks[diskIndexOf(p, 0)].present) {
            port.valid = 0;
            return result;
        }
    }
    port.ncqSupported = reply.ncqSupported;
    port.NCQEnable = reply.NCQEnable;
    port.pmSupported = reply.pmSupported;
    port.PartialEnable = reply.PartialEnable;
    port.ICCPartialEnable = reply.ICCPartialEnable;
    port.ICCPartialTimer = reply.ICCPartialTimer;
    port.SlumberEnable = reply.SlumberEnable;
    port.ICCSlumberEnable = reply.ICCSlumberEnable;
    port.ICCSlumberTimer = reply.ICCSlumberTimer;
    port.valid = 1;
    return result;
}

} // namespace kov
