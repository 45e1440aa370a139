#pragma once
// The validated description of a new array, built when CREATE is pressed and read by the copy
// engines while their dialog runs. Every field starts unset (0xFF bytes).
#include <array>
#include <cstdint>

namespace kov {

struct CreateRequest {
    std::uint8_t controller = 0xFF;       // index in RaidInventory (its selectedController)
    std::uint32_t type = 0xFFFFFFFF;      // array type code
    std::uint8_t setId = 0xFF;            // type << 4 | set number
    std::uint32_t blockSize = 0xFFFFFFFF; // stripe block in sectors; 0 for JBOD and RAID 1
    std::uint8_t memberCount = 0xFF;
    std::uint32_t capacity = 0xFFFFFFFF;       // sectors
    std::uint32_t dataSize = 0xFFFFFFFF;       // sectors a split or duplicate copies
    std::uint32_t raid5LogStart = 0xFFFFFFFF;  // RAID 5: data sectors per member
    std::uint32_t raid5LogLength = 0xFFFFFFFF; // RAID 5: parity-log sectors
    std::array<std::uint8_t, 4> members{0xFF, 0xFF, 0xFF, 0xFF}; // source first
};

// Block-size choices of the create page, in list order; value = 32 << position sectors.
inline constexpr std::array<const char*, 5> kBlockSizeChoices = {"16k ", "32k ", "64K ", "128K",
                                                                 "256K"};
inline constexpr std::uint32_t kDefaultBlockSize = 128; // "64K "
inline constexpr std::uint32_t kRaid5BlockSize = 128;
inline constexpr std::uint32_t blockSizeForPosition(int position) {
    return position <= 0 ? 32u : (32u << position);
}

} // namespace kov
