#pragma once
// The utility's by-value picture of the hardware. Records refer to each other by index.
// Unset fields hold 0xFF (all bits set for 32-bit fields); construction fills everything with
// unset and then clears the fields the inventory starts from 0 (see RaidInventory).
#include "platform/DeviceIo.h"

#include <array>
#include <cstdint>

namespace kov {

inline constexpr int kMaxControllers = 7;
inline constexpr int kDisksPerController = 16;
inline constexpr int kArraysPerController = 16;
inline constexpr int kPortsPerController = 4;
inline constexpr int kMembersPerArray = 4;
inline constexpr std::uint8_t kUnset8 = 0xFF;
inline constexpr std::uint32_t kUnset32 = 0xFFFFFFFF;

inline constexpr int diskIndexOf(int port, int subport) {
    return port * 4 + subport;
}

// How much of the records a controller family uses: the ports scanned (and shown), the array
// slots queried. An unknown family uses none.
struct FamilyShape {
    int ports;
    int arrays;
};
inline constexpr FamilyShape familyShape(std::uint8_t family) {
    if (family == 2)
        return {4, 4};
    if (family == 4)
        return {2, 8};
    return {0, 0};
}

struct DiskRecord {
    std::uint32_t deviceTreeItem;
    std::uint8_t present;
    std::uint8_t isAtapi;
    std::uint8_t hasConfig;
    std::uint8_t configBootMark;
    std::uint8_t mbrBootable;
    std::uint8_t configDirty;
    std::uint8_t atSubportZero;
    std::uint8_t sataCapsValid;
    std::uint8_t port;
    std::uint8_t subport;
    std::uint32_t capacity;
    // 1 when the disk has 2^32 sectors or more: capacity then holds 0xFFFFFFFF, configLba is
    // unset, and the disk never takes a configuration sector (its counts are 32-bit).
    std::uint8_t capacityOverflow;
    std::uint8_t currentMode, pioMode, mwdmaMode, udmaMode, ataVersion, lba48, dmaActive;
    std::uint8_t arrayIndex;
    std::array<char, 41> model;
    std::array<char, 16> capacityText;
    std::array<char, 21> serial;
    std::uint32_t configLba;
    std::uint8_t configType, configMemberCount, configNonSync, configSetId;
    std::uint8_t configBootByte;
    std::uint8_t memberState; // 0 normal, 1 broken, 2 non-sync
    std::uint32_t configCapacity;
    std::uint32_t featureTreeItem;
    std::uint8_t sataGen, hostPmRequests, dipm, dmaSetupAutoActivate, nonZeroBufferOffsets,
        phyEventCounters, settingsPreservation, asyncNotification, inOrderDelivery, ncq;
};

struct MemberEntry {
    std::uint8_t diskIndex;
    std::uint32_t memberTreeItem;
};

struct ArrayRecord {
    std::uint32_t arrayTreeItem;
    std::uint8_t exists;
    std::uint8_t bootMarked;
    std::uint8_t bootable;
    std::uint8_t type;
    std::uint8_t runningType;
    std::uint8_t memberCount;
    std::uint8_t presentMembers;
    std::uint8_t setId;
    std::uint32_t blockSize;
    std::uint32_t capacity;
    std::array<char, 16> capacityText;
    std::array<char, 40> name;
    std::uint8_t broken;
    std::uint8_t nonSync;
    std::uint32_t raid5LogStart;
    std::uint32_t raid5LogLength;
    std::array<std::uint8_t, 4> slotPresent;
    std::array<MemberEntry, 4> members; // compacted: entry k is the k-th filled slot
};

struct PortRecord {
    std::uint32_t portTreeItem;
    std::uint8_t valid;
    std::uint8_t subportCount;
    std::uint8_t pmAttached;
    std::uint8_t ncqSupported;
    std::uint8_t NCQEnable;
    std::uint8_t pmSupported;
    std::uint8_t PartialEnable, ICCPartialEnable, ICCPartialTimer, SlumberEnable, ICCSlumberEnable,
        ICCSlumberTimer;
    std::uint8_t pmExtra;
};

struct ControllerRecord {
    std::uint8_t selected;
    std::uint8_t family; // 2 (R2) or 4 (R4)
    std::uint8_t instance;
    std::uint8_t scsiPort; // N of "ScsiN:"
    DeviceHandle handle;   // open only for one request, otherwise 0
    std::array<char, 260> physicalDrivePath;
    std::array<char, 64> devicePath;
    std::uint8_t singleDiskCount;
    std::uint8_t arrayCount;
    std::uint8_t sataDiskCount;
    std::array<DiskRecord, kDisksPerController> disks;
    std::array<ArrayRecord, kArraysPerController> arrays;
    std::array<PortRecord, kPortsPerController> ports;
    std::array<std::uint32_t, 3> controllerInfo;
    // 1 once the driver was asked to re-read the configuration (applyConfiguration,
    // reenumeratePort) until the records were reloaded (RefreshAfterChange, refreshController):
    // meanwhile the array records are not what the driver holds.
    std::uint8_t reloadPending;
};

} // namespace kov
