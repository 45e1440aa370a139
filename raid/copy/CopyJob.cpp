/*
 * Fills a member slot from a controller's disk and port records, and copies the controller's
 * device path into a job.
 */
#include "raid/copy/CopyJob.h"

#include <algorithm>

namespace kov {

MemberSlot MakeMemberSlot(const ControllerRecord& controller, std::uint8_t diskIndex) {
    MemberSlot slot;
    // The slot returned here is still empty, so kUnset8 may be passed.
    if (diskIndex >= kDisksPerController)
        return slot;
    const DiskRecord& disk = controller.disks[diskIndex];
    slot.diskIndex = diskIndex;
    slot.port = disk.port;
    slot.subport = disk.subport;
    slot.configLba = disk.configLba;
    slot.capacity = disk.capacity;
    if (disk.port < kPortsPerController)
        slot.pmAttached = controller.ports[disk.port].pmAttached;
    return slot;
}

void CopyPhysicalDrivePath(CopyJob& job, const ControllerRecord& controller) {
    job.physicalDrivePath = controller.physicalDrivePath;
    // pathText() reads up to the terminator, so one is forced here.
    job.physicalDrivePath.back() = '\0';
}

} // namespace kov
