/*
 * Turns inventory records into the texts of the tree and the information list. deviceInfoValues()
 * fills one string per row, taking the mode rows from supportedModeText() and currentModeText(),
 * which unpack a 16-bit mode code with nibble(). An underscore stands for a value that is absent
 * or out of range. The tag functions pack a tree selection into one number and back.
 */
#include "swapwatch/DeviceInfo.h"

#include "swapwatch/IdentifyInterpretation.h"

#include <cstdio>

namespace kov::swapwatch {

namespace {

// The flags of a TransferModeCode.
constexpr std::uint16_t kPio = 0x0001;
constexpr std::uint16_t kMultiwordDma = 0x0002;
constexpr std::uint16_t kUltraDma = 0x0004;

// Output beyond 79 characters is cut, so patterns must stay short. Each takes a single value.
std::string format(const char* pattern, unsigned value) {
    char text[80];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Mode numbers sit above the flags: shift 4 for UDMA, 8 for multiword DMA, 12 for PIO. In 0x4254
// these are 5, 2 and 4.
unsigned nibble(std::uint16_t code, int shift) {
    return (code >> shift) & 0xFu;
}

} // namespace

// The order is tied to the indices in deviceInfoValues(): rows 2 and 8 are headings and get empty
// values there. Moving a row here means moving its index too.
const std::array<InfoRow, kInfoRows> kInfoRowLayout{{
    {" Classification", 2, InfoRowKind::Even},
    {" Location", 1, InfoRowKind::Odd},
    {"DEVICE  INFORMATION", 0, InfoRowKind::Heading},
    {"  Device Type", 1, InfoRowKind::Odd},
    {"  Single HD Capacity", 2, InfoRowKind::Even},
    {"  48_bit Support", 1, InfoRowKind::Odd},
    {"  Device Support Transfer Mode", 2, InfoRowKind::Even},
    {"  Device Current Mode", 1, InfoRowKind::Odd},
    {"RAID  INFORMATION", 3, InfoRowKind::Heading},
    {"  Disk/Raid Status", 1, InfoRowKind::Odd},
    {"  Raid Type", 2, InfoRowKind::Even},
    {"  Raid Member", 1, InfoRowKind::Odd},
    {"  Array Block Size", 2, InfoRowKind::Even},
    {"  Raid Capacity", 1, InfoRowKind::Odd},
}};

// Adding 1 turns an absent part (-1) into 0. Adapter 0, channel 1, position 2 gives 256 + 32 + 3 =
// 291, or 0x123.
std::uint32_t encodeTag(TreeTag tag) {
    return 256u * static_cast<unsigned>(tag.adapter + 1) +
           16u * static_cast<unsigned>(tag.channel + 1) + static_cast<unsigned>(tag.position + 1);
}

// Each part is read from four bits, so only parts up to 14 survive the round trip. 0x100 gives
// adapter 0 with channel and position -1.
TreeTag decodeTag(std::uint32_t tag) {
    return {static_cast<int>(tag >> 8 & 15) - 1, static_cast<int>(tag >> 4 & 15) - 1,
            static_cast<int>(tag & 15) - 1};
}

std::string squeezeModel(DeviceRecord& device) {
    const std::string text = compactModel(device.model);
    device.model.fill('\0');
    // At most 39 characters are copied into the zeroed array, which keeps the terminator.
    text.copy(device.model.data(), device.model.size() - 1);
    return text;
}

// The fastest flagged family decides alone: UDMA, then multiword DMA, then PIO. An out-of-range
// number there gives "_" without trying the next family. Code 0x0054 reads "UDMA mode 5 and below
// is supported".
std::string supportedModeText(std::uint16_t code) {
    if (code & kUltraDma) {
        const unsigned u = nibble(code, 4);
        if (u == 0)
            return format("UDMA mode %x is supported", 0);
        return u <= 7 ? format("UDMA mode %x and below is supported", u) : "_";
    }
    if (code & kMultiwordDma) {
        const unsigned m = nibble(code, 8);
        if (m == 0)
            return format("Multiword DMA mode %x is supported", 0);
        return m <= 2 ? format("Multiword DMA mode %x and below is supported", m) : "_";
    }
    if (code & kPio) {
        const unsigned n = nibble(code, 12);
        return n == 3 || n == 4 ? format("Device supports PIO mode %x", n) : "_";
    }
    return "_";
}

std::string currentModeText(const DeviceRecord& device) {
    const std::uint16_t code = device.currentModeCode;
    // For an ATA disk with any configType but 0, kNone included, arrayDmaSelect picks the family:
    // 0 shows PIO and 1 shows DMA, with no fallback to PIO. Other devices go by the flags alone.
    if (device.configType != 0 && device.kind == 0) {
        if (device.arrayDmaSelect == 0)
            return format("PIO mode %x", nibble(code, 12));
        if (device.arrayDmaSelect == 1) {
            if (code & kUltraDma)
                return format("UDMA mode %x", nibble(code, 4));
            if (code & kMultiwordDma)
                return format("Multiword DMA mode %x", nibble(code, 8));
        }
        return "_";
    }
    if (code & kUltraDma)
        return format("UDMA mode %x", nibble(code, 4));
    if (code & kMultiwordDma)
        return format("Multiword DMA mode %x", nibble(code, 8));
    if (code & kPio)
        return format("PIO mode %x", nibble(code, 12));
    return "_";
}

std::array<std::string, kInfoRows> deviceInfoValues(const MonitorInventory& inventory, int a,
                                                    int ch, int p) {
    std::array<std::string, kInfoRows> v;
    v.fill("_");
    v[2] = v[8] = "";
    const bool adapterValid = a >= 0 && a < inventory.adapterCount();
    // Dropping the position for an unknown adapter makes the function return before the table is
    // indexed.
    if (!adapterValid)
        p = -1;
    if (p >= kPositions)
        p = -1;

    if (p < 0)
        v[0] = ch >= 0 ? " " : a >= 0 ? "SCSI and RAID controller" : "_";
    if (a >= 0) {
        v[1] = format("Adapter %d ", static_cast<unsigned>(a + 1));
        const char* channel = ch == 0 ? ", Primary Channel " : ", Secondary Channel ";
        if (p >= 0) {
            v[1] += channel;
            // Even positions are masters. Adapter 0, channel 1, position 2 reads "Adapter 1 ,
            // Secondary Channel , Master  [3]". The channel name comes from ch, not from p.
            v[1] += p == 0 || p == 2 ? ", Master " : ", Slave ";
            v[1] += format(" [%d]", static_cast<unsigned>(p + 1));
        } else if (ch >= 0) {
            v[1] += channel;
        }
    }
    if (p < 0)
        return v;

    const DeviceRecord& d = inventory.table().adapters[a].devices[p];
    v[0] = d.kind == 0 ? "ATA device" : d.kind == 1 ? "ATAPI device" : "_";
    if (d.kind == 0) {
        v[3] = "Hard Disk";
        v[4] = d.shortCapacityText;
        v[5] = d.lba48 ? "Yes" : "No";
    } else if (d.kind == 1) {
        v[3] = "CD-ROM / DVD-ROM";
    }
    v[6] = supportedModeText(d.supportedModeCode);
    v[7] = currentModeText(d);

    if (d.configType == 0)
        v[9] = "Single Disk";
    else if (d.configType != kNone) {
        // Completeness is tested first, so an array lacking a member reads "Broken" whatever its
        // synchronization state.
        if (!d.complete)
            v[9] = "Broken";
        else if (inventory.nonSync().any())
            v[9] = d.onRebuilding ? "Non-synchronized [ On Rebuilding ]" : "Non-synchronized";
        else
            v[9] = "Normal";
    }
    static constexpr const char* kTypes[] = {"JBOD", "Raid 0 (Stripe)", "Raid 1 (Mirror)",
                                             "Raid 0+1 (Stripe-Mirror)"};
    if (d.configType >= 1 && d.configType <= 4)
        v[10] = kTypes[d.configType - 1];
    if (d.configType != 0 && d.complete == 1) {
        std::string members;
        for (std::size_t i = 0; i < d.configMemberCount && i < d.members.size(); ++i)
            if (d.members[i] != 0 && d.members[i] != p + 1)
                members = format(" [ %d ] ", d.members[i]) + members;
        if (!members.empty())
            v[11] = members;
    }
    // Only striped types have a block size. Halving turns 512-byte sectors into kilobytes: 128
    // gives "64 K".
    if (d.configType == 2 || d.configType == 4)
        v[12] = format("%d", (d.blockSize >> 1) & 0x7FF) + " K";
    if (d.complete == 1)
        v[13] = d.arrayCapacityText;
    return v;
}

} // namespace kov::swapwatch
