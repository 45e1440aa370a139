#pragma once
// The monitor's own inventory: up to seven family-2 adapters with four device positions each
// (position = channel x 2 + drive), and the mirror sets the last scan found out of step.
#include <array>
#include <cstdint>
#include <string>

namespace kov::swapwatch {

inline constexpr int kMaxAdapters = 7;
inline constexpr int kPositions = 4;
inline constexpr std::uint8_t kNone = 0xFF;

// An opaque handle of the view's tree item; 0 when there is none.
using TreeItem = std::uintptr_t;

struct DeviceRecord {
    std::uint8_t kind = kNone; // 0 ATA, 1 ATAPI, 0xFF nothing identified
    TreeItem treeItem = 0;
    std::uint8_t present = 0;
    std::uint8_t representative = 1;
    std::uint8_t unsafeRemovalShown = 0;
    std::uint8_t lba48 = 0; // 4 with 48-bit addressing
    std::uint8_t onRebuilding = 0;
    std::uint16_t supportedModeCode = 0xFFFF;
    std::uint16_t currentModeCode = 0xFFFF;
    std::uint64_t totalSectors = 0;
    std::array<char, 40> model{}; // at most 39 characters, zero-terminated
    std::string capacityText;
    std::array<std::uint8_t, 512> identifyData{};
    std::string shortCapacityText;
    std::uint8_t configType = kNone; // 0 single, 1 JBOD, 2 RAID 0, 3 RAID 1, 4 RAID 0+1
    std::uint8_t arrayDmaSelect = kNone;
    std::uint8_t ownPort = 0;
    std::uint8_t configMemberCount = 0;
    std::uint8_t configNonSync = 0;
    std::uint32_t blockSize = 0xFFFFFFFF;
    std::uint32_t arrayId = 0xFFFFFFFF;
    std::uint8_t complete = 0;
    std::array<std::uint8_t, 4> members{}; // 1-based port numbers, 0 for an empty slot
    std::uint8_t configSetId = 0;
    std::string arrayCapacityText;
    std::array<std::uint8_t, 4> statusWord{};

    std::string modelText() const; // up to the first zero
};

struct AdapterRecord {
    std::uint8_t adapterId = kNone; // (family << 4) + instance
    std::uint32_t adapterIndex = kNone;
    TreeItem treeItem = 0;
    std::array<std::uint32_t, kPositions> configLba{};
    std::string devicePath;
    std::array<DeviceRecord, kPositions> devices{};
};

struct AdapterTable {
    std::array<AdapterRecord, kMaxAdapters> adapters{};
    std::int8_t adapterCount = 0;
};

struct NonSyncEntry {
    std::uint8_t source1 = kNone;
    std::uint8_t source2 = kNone;
    std::uint8_t target1 = kNone;
    std::uint8_t target2 = kNone;
    std::uint8_t setNumber = 0;
    std::uint8_t type = 0; // 3 RAID 1, 4 RAID 0+1
    std::uint8_t adapterIndex = kNone;
};

struct NonSyncTable {
    std::array<NonSyncEntry, 2> entries{};
    std::uint8_t raid1NonSyncCount = 0;
    std::uint8_t raid01NonSyncCount = 0;

    bool any() const { return raid1NonSyncCount != 0 || raid01NonSyncCount != 0; }
};

inline std::string DeviceRecord::modelText() const {
    std::size_t n = 0;
    while (n < model.size() && model[n] != '\0')
        ++n;
    return std::string(model.data(), n);
}

} // namespace kov::swapwatch
