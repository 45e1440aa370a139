#pragma once
// The 512-byte array configuration sector every member carries at capacity - 16.
#include "platform/driver/Endian.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kov {

inline constexpr std::uint32_t kConfigMagic = 0x5E2B0D41;
inline constexpr std::uint32_t kConfigMagic2 = 0x5E2B0D17;
inline constexpr std::uint32_t kConfigReserveSectors = 16; // sectors kept at the end of a member
inline constexpr std::uint8_t kBootMark = 0x80;

struct RaidConfigSector {
    Le32 descriptor;             // 0: type<<28 | count<<24 | port+1 nibbles | mode<<4
    Le32 reserved4;              // 4
    Le32 magic;                  // 8: kConfigMagic
    Le32 blockSize;              // 12: sectors
    Le32 created;                // 16: seconds since 1970 UTC; the array's identity
    std::array<char, 40> name{}; // 20
    std::uint8_t memberPort = 0; // 60: port + 1 of the disk carrying this sector
    std::uint8_t reserved61 = 0; // 61
    std::uint8_t nonSync = 0;    // 62
    std::uint8_t reserved63 = 0; // 63
    Le32 magic2;                 // 64: kConfigMagic2
    std::uint8_t bootByte = 0;   // 68: kBootMark marks the boot array
    std::uint8_t setId = 0;      // 69
    std::array<std::uint8_t, 2> reserved70{};
    Le32 capacity;       // 72: array capacity in sectors
    Le32 raid5LogStart;  // 76
    Le32 raid5LogLength; // 80
    std::array<std::uint8_t, 428> reserved84{};

    std::uint8_t type() const { return static_cast<std::uint8_t>(descriptor >> 28); }
    std::uint8_t memberCount() const { return (descriptor >> 24) & 0xF; }
    // port + 1 of member i (0..3), 0 beyond the member count
    std::uint8_t memberPortOf(int i) const { return (descriptor >> (4 * (5 - i))) & 0xF; }
    bool valid() const { return magic == kConfigMagic && type() != 0; }
};
static_assert(sizeof(RaidConfigSector) == 512);
static_assert(offsetof(RaidConfigSector, name) == 20);
static_assert(offsetof(RaidConfigSector, memberPort) == 60);
static_assert(offsetof(RaidConfigSector, nonSync) == 62);
static_assert(offsetof(RaidConfigSector, magic2) == 64);
static_assert(offsetof(RaidConfigSector, setId) == 69);
static_assert(offsetof(RaidConfigSector, capacity) == 72);
static_assert(offsetof(RaidConfigSector, raid5LogLength) == 80);

// Array type codes.
inline constexpr std::uint8_t kTypeJbod = 1;
inline constexpr std::uint8_t kTypeRaid0 = 2;
inline constexpr std::uint8_t kTypeRaid1 = 3;
inline constexpr std::uint8_t kTypeRaid01 = 4;
inline constexpr std::uint8_t kTypeRaid5 = 5;

} // namespace kov
