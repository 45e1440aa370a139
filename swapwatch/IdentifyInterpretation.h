#pragma once
// What the monitor reads out of a position's 512 bytes of IDENTIFY data, and its size texts.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kov::swapwatch {

using IdentifyBlock = std::span<const std::uint8_t, 512>;

std::uint16_t identifyWord(IdentifyBlock identify, int word);

// Words 100-101 when word 86 bit 10 (48-bit addressing) is set, else words 60-61.
std::uint32_t identifySectorCount(IdentifyBlock identify);
bool identifyLba48(IdentifyBlock identify);
bool identifyAtapi(IdentifyBlock identify); // word 0 bit 15
// Words 27..46, each word's high byte first.
std::array<char, 40> identifyModel(IdentifyBlock identify);

// sectors x 2^-21 printed "%10.1f G".
std::string capacityText(std::uint64_t sectors);
// The same text without its leading blanks.
std::string shortCapacityText(const std::string& text);

// Bit 0 PIO flag, bit 1 Multiword DMA flag, bit 2 Ultra DMA flag, bits 4-7 the Ultra DMA mode,
// bits 8-11 the Multiword DMA mode, bits 12-15 the PIO mode (3 or 4, else 0).
enum class ModeSelector { Supported = 0, Current = 1 };
std::uint16_t TransferModeCode(IdentifyBlock identify, ModeSelector selector);

// The tree's form of a model text: characters 0 to 38, a blank followed by a blank left out.
std::string compactModel(const std::array<char, 40>& model);

} // namespace kov::swapwatch
