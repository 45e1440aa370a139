#pragma once
// IDENTIFY DEVICE (and IDENTIFY PACKET DEVICE) data synthesised from a disk description.
#include "emulator/MachineConfig.h"

#include <array>
#include <cstdint>
#include <string>

namespace kov::emu {

using IdentifyData = std::array<std::uint8_t, 512>;

IdentifyData synthesiseIdentify(const DiskConfig& disk);

// Word n of IDENTIFY data (low byte first).
std::uint16_t identifyWord(const IdentifyData& data, int word);

// The sector count the data reports as the programs read it: words 100..103 when word 86
// bit 10 is set, else words 60..61.
std::uint64_t identifySectorCount(const IdentifyData& data);
bool identifyIsAtapi(const IdentifyData& data);
// An ATA string of `words` words from `firstWord` (high byte first), surrounding blanks removed.
std::string identifyString(const IdentifyData& data, int firstWord, int words);

// Word 255: signature 0xA5 and the checksum that makes all 512 bytes sum to 0.
void sealIdentifyChecksum(IdentifyData& data);

} // namespace kov::emu
