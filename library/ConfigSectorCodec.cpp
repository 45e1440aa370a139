/*
 * Turns the values a writer chooses into a 512-byte configuration sector and back.
 * composeDescriptor packs the array type and member ports into one word, composeConfigSector sets
 * it with the other fields in a zeroed record, and two converters move between record and raw
 * bytes. Parsing does not look at the magics, so judging them is left to the caller.
 */
#include "library/ConfigSectorCodec.h"

#include <algorithm>

namespace kov {

std::uint32_t composeDescriptor(std::uint8_t type, std::span<const std::uint8_t> memberPorts) {
    const std::size_t count = std::min<std::size_t>(memberPorts.size(), 4);
    std::uint32_t descriptor = (std::uint32_t{type} & 0xFu) << 28;
    descriptor |= (static_cast<std::uint32_t>(count) & 0xFu) << 24;
    for (std::size_t k = 0; k < count; ++k) {
        // Adding 1 keeps port 0 distinct from an unused slot, which stays 0. Type 4 with ports 0,
        // 2, 1, 3 gives nibbles 1, 3, 2, 4 and the word 0x44132410.
        const std::uint32_t nibble = (std::uint32_t{memberPorts[k]} + 1u) & 0xFu;
        descriptor |= nibble << (20 - 4 * k);
    }
    return descriptor | (kDescriptorDma << 4);
}

RaidConfigSector zeroConfigSector() {
    const SectorBytes zeros{};
    return readRecord<RaidConfigSector>(zeros, 0);
}

RaidConfigSector composeConfigSector(const ConfigSectorFields& fields) {
    RaidConfigSector sector = zeroConfigSector();
    sector.descriptor = fields.descriptor;
    sector.magic = kConfigMagic;
    sector.blockSize = fields.blockSize;
    sector.created = fields.created;
    // Stopping one short of the field leaves its last byte at the zero it started with, which
    // terminates the longest name.
    const std::size_t nameLength = std::min(fields.name.size(), sector.name.size() - 1);
    std::copy_n(fields.name.begin(), nameLength, sector.name.begin());
    sector.memberPort = fields.memberPort;
    sector.nonSync = fields.nonSync;
    sector.magic2 = kConfigMagic2;
    sector.bootByte = fields.bootByte;
    sector.setId = fields.setId;
    sector.capacity = fields.capacity;
    sector.raid5LogStart = fields.raid5LogStart;
    sector.raid5LogLength = fields.raid5LogLength;
    return sector;
}

SectorBytes configSectorBytes(const RaidConfigSector& sector) {
    SectorBytes bytes{};
    writeRecord(std::span<std::uint8_t>(bytes), 0, sector);
    return bytes;
}

RaidConfigSector parseConfigSector(std::span<const std::uint8_t, 512> bytes) {
    return readRecord<RaidConfigSector>(bytes, 0);
}

} // namespace kov
