// RaidInventory: arrays and the refresh of a whole controller.
#include "library/DriverMessages.h"
#include "library/InventoryAccess.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"

#include <algorithm>

namespace kov {

using namespace inventory;

namespace {

constexpr std::size_t kNameWalk = 38;

// The member entry filled from `slot`, or -1 when that slot was empty.
int entryOfSlot(const ArrayRecord& array, int slot) {
    if (!array.slotPresent[slot])
        return -1;
    int entry = 0;
    for (int k = 0; k < slot; ++k)
        entry += array.slotPresent[k] ? 1 : 0;
    return entry;
}

// The member entry whose disk decides whether the array is bootable; -1 for none.
int bootEntry(const ArrayRecord& array) {
    if (!array.broken)
        return array.type == kTypeRaid5 ? 1 : 0;
    if (array.type == kTypeRaid1)
        return 0;
    if (array.type == kTypeRaid01 && array.runningType == kTypeRaid0) {
        // The surviving stripe half: the disk of slot 0 when slots 0 and 1 remain, else the
        // disk of slot 2 when slots 2 and 3 remain.
        if (array.slotPresent[0] && array.slotPresent[1])
            return entryOfSlot(array, 0);
        if (array.slotPresent[2] && array.slotPresent[3])
            return entryOfSlot(array, 2);
    }
    return -1;
}

} // namespace

int RaidInventory::queryArray(int i, int a) {
    if (!validController(i) || !validArray(a))
        return kCtlInvalidHandle;
    ControllerRecord& c = controllers[i];
    ArrayRecord& array = c.arrays[a];
    openController(i);
    ArrayInfoRecord reply = arrayQueryRequest();
    const int result = QueryArray(services_.io, c.handle, static_cast<std::uint8_t>(a), reply);
    c.handle = 0;
    if (result != kCtlSuccess) {
        array.exists = 0;
        return result;
    }
    array.exists = reply.exists;
    if (!array.exists)
        return result;
    array.type = reply.type;
    array.runningType = reply.runningType;
    array.memberCount = reply.memberCount;
    array.blockSize = reply.blockSize;
    array.broken = reply.broken;
    array.capacity = reply.capacity;

    std::uint8_t filled = 0;
    for (int k = 0; k < kMembersPerArray; ++k) {
        array.slotPresent[k] = 0;
        const MemberPosition position = reply.members[k];
        if (position.port == 0xFF)
            continue;
        array.slotPresent[k] = 1;
        const int diskIndex = position.port * 4 + position.subport;
        // A position beyond the sixteen records (an R2 driver fills only the port byte, so the
        // subport may read 0xFF) names no disk: the entry is left unset, as a byte would wrap
        // it onto a real record, and every use skips it.
        array.members[filled].diskIndex =
            validDisk(diskIndex) ? static_cast<std::uint8_t>(diskIndex) : kUnset8;
        if (validDisk(diskIndex))
            c.disks[diskIndex].arrayIndex = static_cast<std::uint8_t>(a);
        ++filled;
    }
    array.presentMembers = filled;

    if (array.broken && filled > 0 && validDisk(array.members[0].diskIndex)) {
        // The driver's own type and count of a broken array are not used.
        const DiskRecord& first = c.disks[array.members[0].diskIndex];
        array.type = first.configType;
        array.memberCount = first.configMemberCount;
    }
    if (array.type == 0)
        return result;

    const std::array<char, 15> capacityText = formatCapacityText(array.capacity);
    reduceSpaces(capacityText.data(), capacityText.size() - 1, array.capacityText.data());
    array.setId = reply.setId;
    std::array<char, 41> name{}; // one more than the reply's 40 so the walk may look ahead
    std::copy(reply.name.begin(), reply.name.end(), name.begin());
    reduceSpaces(name.data(), kNameWalk, array.name.data());
    if (reply.type == kTypeRaid5) {
        array.raid5LogStart = reply.raid5LogStart;
        array.raid5LogLength = reply.raid5LogLength;
    }
    return result;
}

int RaidInventory::queryArrayRetry(int i, int a, bool retry) {
    if (!retry || !validController(i) || controllers[i].family != 4)
        return queryArray(i, a);
    int result = kCtlFailed;
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        result = queryArray(i, a);
        if (result != kCtlFailed)
            break;
        services_.clock.sleepFor(kRetryWait);
    }
    return result;
}

bool RaidInventory::isArrayNonSync(int i, int a) const {
    if (!validController(i) || !validArray(a))
        return false;
    const ControllerRecord& c = controllers[i];
    const ArrayRecord& array = c.arrays[a];
    // Entries past presentMembers are left over from earlier queries and are not looked at.
    const int count =
        std::min({int{array.memberCount}, int{array.presentMembers}, kMembersPerArray});
    for (int k = 0; k < count; ++k) {
        const int d = array.members[k].diskIndex;
        if (!validDisk(d))
            break;
        if (c.disks[d].configNonSync)
            return true;
    }
    return false;
}

void RaidInventory::refreshArray(int i, int a, bool retry) {
    if (!validController(i) || !validArray(a))
        return;
    ControllerRecord& c = controllers[i];
    ArrayRecord& array = c.arrays[a];
    array.setId = kUnset8;
    array.nonSync = 0;
    array.bootable = 0;
    queryArrayRetry(i, a, retry);
    if (!array.exists || array.type == 0)
        return;

    const int present = std::min(int{array.presentMembers}, kMembersPerArray);
    std::uint8_t state = 0;
    if (array.broken) {
        state = 1;
    } else if (isArrayNonSync(i, a)) {
        array.nonSync = 1;
        state = 2;
    }
    for (int k = 0; k < present; ++k) {
        const int d = array.members[k].diskIndex;
        if (validDisk(d))
            c.disks[d].memberState = state;
    }

    const int entry = bootEntry(array);
    if (entry >= 0 && entry < present && validDisk(array.members[entry].diskIndex)) {
        const DiskRecord& boot = c.disks[array.members[entry].diskIndex];
        if (isBootSectorActive(i, boot.port, boot.subport))
            array.bootable = 1;
    }

    array.bootMarked = 0;
    for (int k = 0; k < present; ++k) {
        const int d = array.members[k].diskIndex;
        if (validDisk(d) && c.disks[d].configBootByte == kBootMark)
            array.bootMarked = 1;
    }
}

void RaidInventory::refreshController(int i, bool retry) {
    if (!validController(i))
        return;
    ControllerRecord& c = controllers[i];
    const FamilyShape shape = familyShape(c.family);
    for (int p = 0; p < shape.ports; ++p) {
        if (!identifyDiskRetry(i, p, 0, retry))
            continue; // the port's other subports keep what they held
        int subports = 1;
        if (c.family == 4) {
            queryPort(i, p);
            subports = c.ports[p].pmAttached ? 4 : 1;
        }
        for (int s = 0; s < subports; ++s) {
            if (s > 0)
                identifyDisk(i, p, s);
            readDiskConfig(i, diskIndexOf(p, s));
        }
    }
    c.singleDiskCount = countSingleDisks(i);
    c.sataDiskCount = countSataDisks(i);
    for (int a = 0; a < shape.arrays; ++a) {
        c.arrays[a].setId = kUnset8;
        c.arrays[a].nonSync = 0;
        c.arrays[a].bootable = 0;
    }
    c.reloadPending = 0; // every record read again
    const bool anyPresent = std::any_of(c.disks.begin(), c.disks.end(),
                                        [](const DiskRecord& d) { return d.present != 0; });
    if (!anyPresent)
        return;
    for (int a = 0; a < shape.arrays; ++a)
        refreshArray(i, a, a == 0 ? retry : false);
    c.arrayCount = countArrays(i);
}

} // namespace kov
