/*
 * Turns the 512 bytes of ATA identify data into an IdentifyReply, and that reply into the fields
 * of a DiskRecord. identifyReplyOf runs first and derives the sector count, capacity text and
 * model; decodeIdentify then reads the remaining words from the data kept in the reply. Within
 * decodeIdentify the ATAPI flag is set first, because later steps depend on it. Many fields are
 * written only when their word carries a value, so the record's earlier contents matter.
 */
#include "library/IdentifyDecoder.h"

#include "library/RecordText.h"
#include "platform/driver/RaidConfigSector.h"

#include <algorithm>
#include <bit>

namespace kov {

namespace {

// IDENTIFY word numbers used here.
constexpr int kWordGeneral = 0;       // bit 15: ATAPI
constexpr int kWordSerial = 10;       // 10..19
constexpr int kWordModel = 27;        // 27..46
constexpr int kWordCapabilities = 49; // bit 8: DMA
constexpr int kWordLba28Count = 60;   // 60..61
constexpr int kWordMwdma = 63;        // low: supported, high: selected
constexpr int kWordPio = 64;          // advanced PIO modes
constexpr int kWordSataCaps = 76;     // SATA capabilities
constexpr int kWordSataFeatures = 78; // SATA features supported
constexpr int kWordMajorVersion = 80; // ATA major version bits
constexpr int kWordCommandSet2 = 86;  // bit 10: 48-bit addressing enabled
constexpr int kWordUdma = 88;         // low: supported, high: selected
constexpr int kWordLba48Count = 100;  // 100..103

constexpr std::uint8_t bit(std::uint16_t word, int n) {
    return static_cast<std::uint8_t>((word >> n) & 1u);
}

// Highest set bit among the lowest `bits` bits of `value`; -1 when none is set.
int highestBit(unsigned value, int bits) {
    value &= (1u << bits) - 1u;
    return value == 0 ? -1 : std::bit_width(value) - 1;
}

// Takes highestBit's result: -1 leaves the field as it was, so an unset field stays unset.
void setIfFound(std::uint8_t& field, int found) {
    if (found >= 0)
        field = static_cast<std::uint8_t>(found);
}

std::array<char, 2> wordChars(const IdentifyData& data, int word) {
    // The high byte is the first character.
    return {static_cast<char>(data[2 * word + 1]), static_cast<char>(data[2 * word])};
}

// The order matters: multiword DMA is looked at only once the Ultra DMA mode is known, and the
// current mode falls back on pioMode. A udmaMode left in the record from before counts as found.
void decodeTransferModes(const IdentifyData& data, DiskRecord& disk) {
    const std::uint16_t pio = identifyWord(data, kWordPio);
    const unsigned pioLow = pio & 0xFFu;
    // A low byte of 1 gives mode 3, and 2 or 3 gives mode 4; with bits 0 and 1 both clear, pioMode
    // is kept.
    if (pioLow == 1)
        disk.pioMode = 3;
    else if (pioLow & 0x2u)
        disk.pioMode = 4;

    const std::uint16_t udma = identifyWord(data, kWordUdma);
    const unsigned udmaLow = udma & 0xFFu;
    // A low byte of 0xFF is not taken as a list of supported modes; the selected mode in the high
    // byte is used instead. 0x407F gives 6 from its low byte, 0x40FF gives 6 from its high byte.
    setIfFound(disk.udmaMode, highestBit(udmaLow == 0xFF ? (udma >> 8) : udmaLow, 8));

    const std::uint16_t mwdma = identifyWord(data, kWordMwdma);
    if (disk.udmaMode == kUnset8)
        setIfFound(disk.mwdmaMode, highestBit(mwdma & 0xFFu, 3));

    if (bit(identifyWord(data, kWordCapabilities), 8)) {
        disk.dmaActive = 1;
        if (disk.udmaMode != kUnset8)
            setIfFound(disk.currentMode, highestBit(udma >> 8, 8));
        else
            setIfFound(disk.currentMode, highestBit(mwdma >> 8, 3));
    } else {
        disk.dmaActive = 0;
        disk.currentMode = disk.pioMode;
    }
}

void decodeSata(const IdentifyData& data, DiskRecord& disk) {
    const std::uint16_t caps = identifyWord(data, kWordSataCaps);
    const std::uint16_t features = identifyWord(data, kWordSataFeatures);
    // 0 and 0xFFFF both mean that the word reports nothing; the other SATA fields then keep their
    // values.
    disk.sataCapsValid = (caps != 0 && caps != 0xFFFF) ? 1 : 0;
    if (!disk.sataCapsValid)
        return;
    // Bit 2 is tested first because a device may set both: 0x0006 gives generation 2.
    if (bit(caps, 2))
        disk.sataGen = 2;
    else if (bit(caps, 1))
        disk.sataGen = 1;
    disk.hostPmRequests = bit(caps, 9);
    disk.dipm = bit(features, 3);
    disk.dmaSetupAutoActivate = bit(features, 2);
    disk.nonZeroBufferOffsets = bit(features, 1);
    disk.phyEventCounters = bit(caps, 10);
    disk.settingsPreservation = bit(features, 6);
    disk.asyncNotification = disk.isAtapi ? bit(features, 5) : 0;
    disk.inOrderDelivery = bit(features, 4);
    disk.ncq = bit(caps, 8);
}

// Drops every space, inner ones included. Ten words give at most 20 characters, so the field needs
// room for 21 with the terminator.
void decodeSerial(const IdentifyData& data, DiskRecord& disk) {
    std::size_t out = 0;
    for (int w = kWordSerial; w < kWordSerial + 10; ++w) {
        for (char c : wordChars(data, w)) {
            if (c != ' ')
                disk.serial[out++] = c;
        }
    }
    disk.serial[out] = '\0';
}

} // namespace

std::uint64_t identifySectorCount(const IdentifyData& data) {
    // The cast to 32 bits keeps the shifted high word out of signed int, where a set top bit would
    // overflow.
    if (!bit(identifyWord(data, kWordCommandSet2), 10))
        return identifyWord(data, kWordLba28Count) |
               (std::uint32_t{identifyWord(data, kWordLba28Count + 1)} << 16);
    std::uint64_t count = 0;
    // Runs from the most significant word down: words 103 to 100 holding 0, 0, 0x7470 and 0x6DB0
    // give 0x74706DB0.
    for (int w = kWordLba48Count + 3; w >= kWordLba48Count; --w)
        count = (count << 16) | identifyWord(data, w);
    return count;
}

IdentifyReply identifyReplyOf(const IdentifyData& data) {
    IdentifyReply reply;
    reply.data = data;
    const std::uint64_t sectors = identifySectorCount(data);
    // Needed beside the clamped count, since a disk of exactly 0xFFFFFFFF sectors has the same
    // sectorCount without overflowing. A count of 0x123456789 is clamped and marked, and its text
    // still comes from the full value.
    reply.capacityOverflow = sectors > kUnset32;
    reply.sectorCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kUnset32));
    reply.capacityText = formatCapacityText(sectors);
    reply.model = identifyModelText(data);
    return reply;
}

std::array<char, 40> identifyModelText(const IdentifyData& data) {
    std::array<char, 40> model{};
    for (int k = 0; k < 20; ++k) {
        const auto chars = wordChars(data, kWordModel + k);
        model[2 * k] = chars[0];
        model[2 * k + 1] = chars[1];
    }
    return model;
}

void decodeIdentify(const IdentifyReply& reply, DiskRecord& disk) {
    const IdentifyData& data = reply.data;
    disk.isAtapi = bit(identifyWord(data, kWordGeneral), 15);
    disk.lba48 = bit(identifyWord(data, kWordCommandSet2), 10);

    // The last model character is only looked at, never copied.
    reduceSpaces(reply.model.data(), reply.model.size() - 1, disk.model.data());

    const std::uint16_t version = identifyWord(data, kWordMajorVersion);
    // Finds the highest version bit, so 0x007E gives 6. Bit 15 has no level of its own, and a word
    // of 0 leaves ataVersion unchanged.
    for (int n = 14; n >= 0; --n) {
        if ((version >> n) != 0) {
            disk.ataVersion = static_cast<std::uint8_t>(n);
            break;
        }
    }

    decodeTransferModes(data, disk);
    decodeSata(data, disk);

    // An ATAPI device gets no serial, capacity or configuration position; whatever the record held
    // there stays.
    if (!disk.isAtapi) {
        decodeSerial(data, disk);
        disk.capacity = reply.sectorCount;
        disk.capacityOverflow = reply.capacityOverflow ? 1 : 0;
        disk.configLba =
            reply.capacityOverflow ? kUnset32 : reply.sectorCount - kConfigReserveSectors;
        reduceSpaces(reply.capacityText.data(), reply.capacityText.size() - 1,
                     disk.capacityText.data());
    }
}

} // namespace kov
