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

// Words 100..103 when word 86 bit 10 is set, else words 60..61.
std::uint64_t identifySectorCount(const IdentifyData& data);
// A successful IdentifyDevice's reply from its data. A sector count above 32 bits is not cut
// down to its low bits, which would make a large disk look small (and put its configuration
// sector inside its data): it is held at 0xFFFFFFFF with capacityOverflow set, and the
// capacity text tells the true size.
IdentifyReply identifyReplyOf(const IdentifyData& data);
// Words 27..46 with the two bytes of each word exchanged (40 characters, no terminator).
std::array<char, 40> identifyModelText(const IdentifyData& data);

// Fills the fields a successful identification sets (everything but present, port, subport,
// configDirty and atSubportZero): ATAPI and 48-bit flags, model, ATA level, transfer modes,
// SATA capabilities and, for a device that is not ATAPI, serial, capacity, capacityOverflow,
// configLba (unset for a disk beyond 32-bit counts: no configuration can describe it) and
// capacityText. Fields whose source carries no value keep what they held.
void decodeIdentify(const IdentifyReply& reply, DiskRecord& disk);

} // namespace kov
