#pragma once
// Composing and parsing the 512-byte array configuration sector.
#include "platform/driver/RaidConfigSector.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kov {

using SectorBytes = std::array<std::uint8_t, 512>;

// Transfer-mode selection in descriptor bits 4..7: DMA, what the utility always writes.
inline constexpr std::uint32_t kDescriptorDma = 1;
// The descriptor the creation page writes for every RAID 0+1, whatever its ports.
inline constexpr std::uint32_t kRaid01CreatedDescriptor = 0x44132410;

// type << 28 | count << 24 | (port + 1) of members 0..3 in bits 20..23, 16..19, 12..15 and
// 8..11 (0 beyond the member count) | DMA << 4. memberPorts are 0-based; at most 4 are used.
std::uint32_t composeDescriptor(std::uint8_t type, std::span<const std::uint8_t> memberPorts);

// The values a writer chooses; everything else of the sector is 0 apart from the two magics.
struct ConfigSectorFields {
    std::uint32_t descriptor = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t created = 0;
    std::string_view name;       // at most 39 characters are kept, NUL-terminated
    std::uint8_t memberPort = 0; // port + 1 of the disk that carries the sector
    std::uint8_t nonSync = 0;
    std::uint8_t bootByte = 0;
    std::uint8_t setId = 0;
    std::uint32_t capacity = 0;
    std::uint32_t raid5LogStart = 0;
    std::uint32_t raid5LogLength = 0;
};

RaidConfigSector composeConfigSector(const ConfigSectorFields& fields);
// 512 zero bytes: what deleting an array writes over each member's sector.
RaidConfigSector zeroConfigSector();

SectorBytes configSectorBytes(const RaidConfigSector& sector);
RaidConfigSector parseConfigSector(std::span<const std::uint8_t, 512> bytes);

} // namespace kov
