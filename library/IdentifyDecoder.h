#pragma once
// Reading ATA IDENTIFY DEVICE data (word n at byte 2n, low byte first) into a disk record.
#include "library/DriverMessages.h"
#include "library/InventoryRecords.h"

#include <array>
#include <cstdint>

namespace kov {

inline std::uint16_t identifyWord(const IdentifyData& data, int word) {
    return loadLe16(data.data() + 2 * word);
}

// Words 100..101 when word 86 bit 10 is set, else words 60..61; bits above 31 are dropped.
std::uint32_t identifySectorCount(const IdentifyData& data);
// Words 27..46 with the two bytes of each word exchanged (40 characters, no terminator).
std::array<char, 40> identifyModelText(const IdentifyData& data);

// Fills the fields a successful identification sets (everything but present, port, subport,
// configDirty and atSubportZero): ATAPI and 48-bit flags, model, ATA level, transfer modes,
// SATA capabilities and, for a device that is not ATAPI, serial, capacity, configLba and
// capacityText. Fields whose source carries no value keep what they held.
void decodeIdentify(const IdentifyReply& reply, DiskRecord& disk);

} // namespace kov
