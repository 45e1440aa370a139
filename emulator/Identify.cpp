/*
 * Builds 512-byte IDENTIFY blocks and reads values back out of them. Synthesis starts from zeros,
 * stores words low byte first and seals the block last, because the checksum covers every earlier
 * byte. The readers rely on the layout alone, so they work equally on a block that was loaded from
 * a file.
 */
#include "emulator/Identify.h"

#include <algorithm>
#include <string>

namespace kov::emu {
namespace {

constexpr std::uint32_t kMax28BitSectors = 268435455;

void setWord(IdentifyData& d, int word, std::uint16_t value) {
    d[2 * word] = static_cast<std::uint8_t>(value);
    d[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// ATA strings: space padded, the first character of each pair in the high byte.
void setString(IdentifyData& d, int firstWord, int words, const std::string& text) {
    // `i ^ 1` swaps the two bytes of each pair: "AB" at word 10 puts 'A' in byte 21 and 'B' in
    // byte 20. Text longer than 2 * words characters is cut.
    for (int i = 0; i < 2 * words; ++i) {
        const char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
        d[2 * firstWord + (i ^ 1)] = static_cast<std::uint8_t>(c);
    }
}

// Sets bits 0 to `highest`: 5 gives 0x3F. A negative value, meaning no mode at all, gives 0.
std::uint16_t bitsUpTo(int highest) {
    return highest < 0 ? std::uint16_t{0} : static_cast<std::uint16_t>((1u << (highest + 1)) - 1);
}

// A non-zero word76 in the description replaces the value derived from sataGen; sataFeatures
// treats word78 the same way.
std::uint16_t sataCapabilities(const DiskConfig& disk) {
    if (disk.word76 != 0)
        return disk.word76;
    switch (disk.sataGen) {
    case 1:
        return 0x0702; // gen 1 signalling, NCQ, host PM requests, phy event counters
    case 2:
        return 0x0706; // gen 1 and 2 signalling, as above
    default:
        return 0; // parallel ATA
    }
}

std::uint16_t sataFeatures(const DiskConfig& disk) {
    if (disk.word78 != 0)
        return disk.word78;
    if (disk.sataGen <= 0)
        return 0;
    // DMA setup auto-activation, DIPM, in-order delivery, settings preservation;
    // asynchronous notification for a packet device.
    return static_cast<std::uint16_t>(0x005C | (disk.atapi ? 0x0020 : 0));
}

} // namespace

std::uint16_t identifyWord(const IdentifyData& d, int word) {
    return static_cast<std::uint16_t>(d[2 * word] | (d[2 * word + 1] << 8));
}

std::uint64_t identifySectorCount(const IdentifyData& d) {
    // Bit 10 selects the 48-bit count. Word 100 is its lowest part, so the loop starts at 103 and
    // shifts the higher words up.
    if (identifyWord(d, 86) & 0x0400) {
        std::uint64_t n = 0;
        for (int w = 103; w >= 100; --w)
            n = (n << 16) | identifyWord(d, w);
        return n;
    }
    return identifyWord(d, 60) | (std::uint64_t{identifyWord(d, 61)} << 16);
}

bool identifyIsAtapi(const IdentifyData& d) {
    return (identifyWord(d, 0) & 0x8000) != 0;
}

// The signature must be in place before the sum is taken. In an otherwise zero block the sum is
// 0xA5, so the last byte becomes 0x5B, and 0xA5 + 0x5B = 0x100 has a zero low byte.
void sealIdentifyChecksum(IdentifyData& d) {
    d[510] = 0xA5;
    unsigned sum = 0;
    for (int i = 0; i < 511; ++i)
        sum += d[i];
    d[511] = static_cast<std::uint8_t>(-static_cast<int>(sum & 0xFF) & 0xFF);
}

IdentifyData synthesiseIdentify(const DiskConfig& disk) {
    IdentifyData d{};
    const bool lba48 = disk.lba48 && !disk.atapi;
    const std::uint64_t sectors = disk.atapi ? 0 : disk.sectors;
    // A larger disk reports the limit here, 0xFFFF in word 60 and 0x0FFF in word 61; its full
    // count appears only in words 100-103, when lba48 is set.
    const std::uint32_t lba28 =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kMax28BitSectors));
    // The selected mode cannot exceed the highest supported one; a negative result means that no
    // Ultra DMA mode is selected.
    const int udmaSelected = std::min(disk.udmaSelected, disk.udmaMode);

    setWord(d, 0, disk.atapi ? 0x85C0 : 0x0040); // 0: general configuration
    setString(d, 10, 10, disk.serial);           // 10-19: serial number
    setString(d, 23, 4, disk.firmware);          // 23-26: firmware revision
    setString(d, 27, 20, disk.model);            // 27-46: model number
    setWord(d, 47, disk.atapi ? 0 : 0x8010);     // 47: READ/WRITE MULTIPLE max 16
    setWord(d, 49, 0x0F00);                      // 49: IORDY, LBA, DMA supported
    setWord(d, 53, 0x0006);                      // 53: words 64-70 and 88 valid
    if (!disk.atapi) {
        setWord(d, 60, static_cast<std::uint16_t>(lba28)); // 60-61: 28-bit sectors
        setWord(d, 61, static_cast<std::uint16_t>(lba28 >> 16));
    }
    // Multiword DMA is marked as selected only when Ultra DMA is not, so at most one of the two
    // words shows an active mode. With mwdmaMode 2 active, word 63 is 0x0007 | 0x0400 = 0x0407.
    const bool mwdmaSelected = udmaSelected < 0 && disk.mwdmaMode >= 0;
    setWord(d, 63,
            static_cast<std::uint16_t>( // 63: multiword DMA
                bitsUpTo(std::min(disk.mwdmaMode, 2)) |
                (mwdmaSelected ? (0x100 << std::min(disk.mwdmaMode, 2)) : 0)));
    setWord(d, 64, disk.pioMode >= 4 ? 0x0003 : 0x0001);            // 64: PIO modes 3 (and 4)
    setWord(d, 76, sataCapabilities(disk));                         // 76: SATA capabilities
    setWord(d, 78, sataFeatures(disk));                             // 78: SATA features supported
    // The mask clears bit 0, leaving bits 1 to ataMajor: 8 gives 0x01FE.
    setWord(d, 80, bitsUpTo(std::min(disk.ataMajor, 14)) & 0xFFFE); // 80: major versions
    setWord(d, 83, static_cast<std::uint16_t>(0x5000 | (lba48 ? 0x2400 : 0))); // 83
    // 0x2400 includes bit 10, the one identifySectorCount tests, so it must be set exactly when
    // words 100-103 are filled below.
    setWord(d, 86, static_cast<std::uint16_t>(0x1000 | (lba48 ? 0x2400 : 0))); // 86: enabled
    // Low byte: supported modes; high byte: the selected one. Mode 5 supported and selected gives
    // 0x003F | 0x2000 = 0x203F.
    setWord(d, 88,
            static_cast<std::uint16_t>( // 88: Ultra DMA
                bitsUpTo(std::min(disk.udmaMode, 7)) |
                (udmaSelected >= 0 ? (0x100 << udmaSelected) : 0)));
    if (lba48) {
        for (int w = 0; w < 4; ++w) // 100-103: 48-bit sectors
            setWord(d, 100 + w, static_cast<std::uint16_t>(sectors >> (16 * w)));
    }
    sealIdentifyChecksum(d); // 255: integrity word
    return d;
}

std::string identifyString(const IdentifyData& data, int firstWord, int words) {
    std::string text;
    for (int w = firstWord; w < firstWord + words; ++w) {
        const std::uint16_t v = identifyWord(data, w);
        text += static_cast<char>(v >> 8);
        text += static_cast<char>(v & 0xFF);
    }
    // The explicit length 2 makes the NUL part of the set; without it the string would end at the
    // blank. A field holding nothing but blanks and NULs gives an empty string.
    const auto first = text.find_first_not_of(std::string(" \0", 2));
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(std::string(" \0", 2));
    return text.substr(first, last - first + 1);
}

} // namespace kov::emu
