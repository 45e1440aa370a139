// IDENTIFY data into disk records: synthesised words for each rule, real drives for the whole.
#include "library/IdentifyDecoder.h"
#include "library/RecordText.h"
#include "tests/library/FakeDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kov {
namespace {

using test::IdentifyBuilder;

// Fills the record with 0xFF bytes, so a field the decoder leaves alone can be told from one it
// sets to 0.
DiskRecord unsetDisk() {
    DiskRecord disk;
    std::memset(static_cast<void*>(&disk), 0xFF, sizeof disk);
    return disk;
}

DiskRecord decode(const IdentifyBuilder& builder, DiskRecord disk = unsetDisk()) {
    decodeIdentify(identifyReplyOf(builder.data()), disk);
    return disk;
}

TEST(IdentifyDecoder, ModelAndSerialText) {
    struct Case {
        const char* name;
        std::string model;
        std::string expected;
    };
    // The builder pads each model to forty characters. Runs of spaces shrink to one and the
    // padding at the end disappears. At most 39 characters survive, which is why the full-length
    // model loses its last one.
    const Case cases[] = {
        {"ten characters then spaces", "ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"inner double space", "AB  CD", "AB CD"},
        {"leading spaces keep one", "   XY", " XY"},
        {"all forty characters lose the last", "0123456789012345678901234567890123456789",
         "012345678901234567890123456789012345678"},
        {"thirty-nine then a space", std::string(39, 'M') + " ", std::string(39, 'M')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskRecord disk = decode(IdentifyBuilder().model(c.model));
        EXPECT_EQ(recordText(disk.model), c.expected);
    }
    // Unlike the model, the serial loses every space, inner ones too.
    const DiskRecord disk = decode(IdentifyBuilder().serial("  WD-WX 12 34  "));
    EXPECT_EQ(recordText(disk.serial), "WD-WX1234");
    // Twenty characters fill the serial field completely, and none is lost here.
    const DiskRecord full = decode(IdentifyBuilder().serial("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(recordText(full.serial), "ABCDEFGHIJKLMNOPQRST");
}

TEST(IdentifyDecoder, CapacityComesFromTheWordsWordEightySixSelects) {
    IdentifyBuilder lba28;
    lba28.lba28(0x0FFFFFFF).word(86, 0).word(100, 0x1234);
    DiskRecord disk = decode(lba28);
    EXPECT_EQ(disk.capacity, 0x0FFFFFFFu);
    EXPECT_EQ(disk.lba48, 0);
    EXPECT_EQ(disk.configLba, 0x0FFFFFFFu - 16);
    EXPECT_EQ(recordText(disk.capacityText), "128.00 GB");

    // 2^31 sectors stays positive: 1024 GB.
    disk = decode(IdentifyBuilder().lba48(0x8000'0000ull));
    EXPECT_EQ(disk.lba48, 1);
    EXPECT_EQ(disk.capacity, 0x80000000u);
    EXPECT_EQ(recordText(disk.capacityText), "1024.00 GB");

    disk = decode(IdentifyBuilder().lba48(0xFFFFFFFFull));
    EXPECT_EQ(disk.capacityOverflow, 0);
    EXPECT_EQ(disk.configLba, 0xFFFFFFFFu - 16);
    EXPECT_EQ(recordText(disk.capacityText), "2048.00 GB");

    // A count beyond 32 bits is not cut to its low bits (which would make a 3 TB disk a
    // 1 TB one with its configuration sector inside its data): it is held at the largest
    // count, marked, and given no configuration place; the text tells the true size.
    for (const std::uint64_t sectors : {0x1'8000'0000ull, 0x1'0000'0000ull, 0xFFFF'FFFF'FFFFull}) {
        SCOPED_TRACE(sectors);
        disk = decode(IdentifyBuilder().lba48(sectors));
        EXPECT_EQ(disk.capacity, 0xFFFFFFFFu);
        EXPECT_EQ(disk.capacityOverflow, 1);
        EXPECT_EQ(disk.configLba, kUnset32);
    }
    EXPECT_EQ(recordText(decode(IdentifyBuilder().lba48(0x1'8000'0000ull)).capacityText),
              "3072.00 GB");

    // "%6.2f" pads small sizes; one space of the padding remains.
    disk = decode(IdentifyBuilder().lba48(2097152 / 2));
    EXPECT_EQ(recordText(disk.capacityText), " 0.50 GB");

    // A capacity below the reserved sectors wraps like the 32-bit arithmetic it is.
    disk = decode(IdentifyBuilder().lba48(8));
    EXPECT_EQ(disk.configLba, 0xFFFFFFF8u);
}

TEST(IdentifyDecoder, AtaVersion) {
    // The version is the highest set bit: 0x0040 has bit 6, and 0x7E has bits 1 to 6, so both give
    // 6. Bit 15 does not count, hence 14 for 0xFFFF. A word of 0 leaves the field unset.
    const std::pair<std::uint16_t, std::uint8_t> cases[] = {
        {0x0040, 6}, {0xFFFF, 14}, {0x0001, 0}, {0x7E, 6}, {0x0000, 0xFF}};
    for (auto [word, expected] : cases) {
        const DiskRecord disk = decode(IdentifyBuilder().word(80, word));
        EXPECT_EQ(disk.ataVersion, expected) << std::hex << word;
    }
}

TEST(IdentifyDecoder, TransferModes) {
    struct Case {
        const char* name;
        std::uint16_t w49, w63, w64, w88;
        std::uint8_t pio, mwdma, udma, current, dmaActive;
    };
    // Supported modes are in the low byte and the selected one in the high byte, each read as its
    // highest set bit. In the first row word 88 is 0x207F: 0x7F gives UDMA 6 and 0x20 gives
    // current mode 5. The multiword mode stays unset whenever UDMA is present. With bit 8 of word
    // 49 clear, the current mode is the PIO mode, so the second row expects 3 twice.
    const Case cases[] = {
        {"udma selected", 0x0100, 0x0407, 0x0003, 0x207F, 4, 0xFF, 6, 5, 1},
        {"pio word 1 gives 3", 0x0000, 0x0007, 0x0001, 0x003F, 3, 0xFF, 5, 3, 0},
        {"pio bits unknown stays", 0x0000, 0x0007, 0x0000, 0x0001, 0xFF, 0xFF, 0, 0xFF, 0},
        {"udma low byte 0xFF uses the high byte", 0x0100, 0x0007, 0x0003, 0x04FF, 4, 0xFF, 2, 2, 1},
        {"no udma: mwdma and its selection", 0x0100, 0x0207, 0x0002, 0x0000, 4, 2, 0xFF, 1, 1},
        {"dma without any selection keeps current", 0x0100, 0x0003, 0x0002, 0x0000, 4, 1, 0xFF,
         0xFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskRecord disk = decode(
            IdentifyBuilder().word(49, c.w49).word(63, c.w63).word(64, c.w64).word(88, c.w88));
        EXPECT_EQ(disk.pioMode, c.pio);
        EXPECT_EQ(disk.mwdmaMode, c.mwdma);
        EXPECT_EQ(disk.udmaMode, c.udma);
        EXPECT_EQ(disk.currentMode, c.current);
        EXPECT_EQ(disk.dmaActive, c.dmaActive);
    }
}

TEST(IdentifyDecoder, SataCapabilities) {
    DiskRecord disk = decode(
        IdentifyBuilder()
            .word(76, (1u << 1) | (1u << 8) | (1u << 9) | (1u << 10))
            .word(78, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6)));
    EXPECT_EQ(disk.sataCapsValid, 1);
    EXPECT_EQ(disk.sataGen, 1);
    EXPECT_EQ(disk.ncq, 1);
    EXPECT_EQ(disk.hostPmRequests, 1);
    EXPECT_EQ(disk.phyEventCounters, 1);
    EXPECT_EQ(disk.nonZeroBufferOffsets, 1);
    EXPECT_EQ(disk.dmaSetupAutoActivate, 1);
    EXPECT_EQ(disk.dipm, 1);
    EXPECT_EQ(disk.inOrderDelivery, 1);
    EXPECT_EQ(disk.settingsPreservation, 1);
    // Bit 5 of word 78 was set above, yet the result is 0 and not unset.
    EXPECT_EQ(disk.asyncNotification, 0); // only an ATAPI device reports it

    // With valid words, a missing capability is written as 0; it does not keep the 0xFF fill.
    disk = decode(IdentifyBuilder().word(76, 1u << 2).word(78, 0));
    EXPECT_EQ(disk.sataGen, 2);
    EXPECT_EQ(disk.ncq, 0);
    EXPECT_EQ(disk.dipm, 0);

    // Both 0 and 0xFFFF in word 76 mean that the SATA words carry nothing, even though word 78 has
    // all bits set here.
    for (std::uint16_t invalid : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        DiskRecord before = unsetDisk();
        // The value 7 differs from the fill and from the generations tested above, so finding it
        // afterwards shows that the field was not touched.
        before.sataGen = 7;
        disk = decode(IdentifyBuilder().word(76, invalid).word(78, 0xFFFF), before);
        EXPECT_EQ(disk.sataCapsValid, 0);
        EXPECT_EQ(disk.sataGen, 7); // the capability fields are not written
        EXPECT_EQ(disk.ncq, 0xFF);
    }
}

TEST(IdentifyDecoder, AtapiDeviceGetsNoCapacitySerialOrConfigLba) {
    // Word 0 has bit 15 set and bit 14 clear, the mark of a packet device. Bit 5 of word 78, which
    // a disk does not report, counts here.
    const DiskRecord disk = decode(
        IdentifyBuilder().word(0, 0x8580).word(76, 1u << 1).word(78, 1u << 5).model("DVD RW"));
    EXPECT_EQ(disk.isAtapi, 1);
    EXPECT_EQ(disk.asyncNotification, 1);
    EXPECT_EQ(recordText(disk.model), "DVD RW");
    // These fields still hold the fill from unsetDisk, so nothing may read them as real values for
    // an ATAPI device.
    EXPECT_EQ(disk.capacity, kUnset32);
    EXPECT_EQ(disk.configLba, kUnset32);
    EXPECT_EQ(disk.serial[0], '\xFF');
    EXPECT_EQ(disk.capacityText[0], '\xFF');
}

// Real drives: what the file names say must come out of their IDENTIFY blocks.
TEST(IdentifyDecoder, RealDrives) {
    const char* root = std::getenv("KOV_TESTDATA");
    const std::filesystem::path dir =
        std::filesystem::path(root ? root : "../shared/testdata") / "identify";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no IDENTIFY data at " << dir;
    int decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".bin")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        IdentifyData data{};
        std::ifstream in(entry.path(), std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), data.size());
        ASSERT_EQ(in.gcount(), 512);
        DiskRecord real = unsetDisk();
        decodeIdentify(identifyReplyOf(data), real);
        // The file name begins with the model, its spaces written as '_'.
        std::string model = entry.path().stem().string();
        model = model.substr(0, model.find("--"));
        std::replace(model.begin(), model.end(), '_', ' ');
        EXPECT_EQ(recordText(real.model).rfind(model, 0), 0u) << recordText(real.model);
        EXPECT_NE(recordText(real.model).back(), ' ');
        EXPECT_EQ(real.isAtapi, 0);
        EXPECT_GT(real.capacity, 0u);
        EXPECT_EQ(real.configLba, real.capacity - 16);
        EXPECT_NE(recordText(real.serial), "");
        EXPECT_EQ(recordText(real.serial).find(' '), std::string::npos);
        EXPECT_NE(real.ataVersion, 0xFF);
        EXPECT_LE(real.ataVersion, 14);
        EXPECT_TRUE(real.udmaMode <= 7 || real.udmaMode == 0xFF);
        const std::uint16_t w86 = identifyWord(data, 86);
        EXPECT_EQ(real.lba48, (w86 >> 10) & 1);
        const std::uint32_t expected =
            real.lba48 ? (identifyWord(data, 100) | (std::uint32_t{identifyWord(data, 101)} << 16))
                       : (identifyWord(data, 60) | (std::uint32_t{identifyWord(data, 61)} << 16));
        EXPECT_EQ(real.capacity, expected);
        // "%6.2f GB" with runs of spaces reduced to their last space.
        char text[32];
        const double gb = real.capacity / 2097152.0;
        std::snprintf(text, sizeof text, gb < 100.0 ? " %.2f GB" : "%.2f GB", gb);
        EXPECT_EQ(recordText(real.capacityText), text);
        ++decoded;
    }
    EXPECT_GT(decoded, 0);
}

TEST(IdentifyDecoder, RealDriveQuirks) {
    const char* root = std::getenv("KOV_TESTDATA");
    const std::filesystem::path dir =
        std::filesystem::path(root ? root : "../shared/testdata") / "identify";
    auto load = [&](const char* name, IdentifyData& data) {
        std::ifstream in(dir / name, std::ios::binary);
        in.read(reinterpret_cast<char*>(data.data()), data.size());
        return in.gcount() == 512;
    };
    IdentifyData samsung{}, maxtor{};
    if (!load("SAMSUNG_HD501LJ--CR100-12.bin", samsung) ||
        !load("Maxtor_96147H8--BAC51KJ0.bin", maxtor))
        GTEST_SKIP() << "no IDENTIFY data at " << dir;

    DiskRecord disk = unsetDisk();
    decodeIdentify(identifyReplyOf(samsung), disk);
    ASSERT_EQ(identifyWord(samsung, 88) & 0xFF, 0xFF); // the quirk this drive shows
    const unsigned high = identifyWord(samsung, 88) >> 8;
    EXPECT_EQ(disk.udmaMode, high ? std::bit_width(high) - 1 : 0xFF);
    EXPECT_EQ(disk.sataCapsValid, 1);

    disk = unsetDisk();
    decodeIdentify(identifyReplyOf(maxtor), disk);
    EXPECT_EQ(disk.lba48, 0);
    EXPECT_EQ(disk.sataCapsValid, 0);
    EXPECT_EQ(disk.capacity,
              identifyWord(maxtor, 60) | (std::uint32_t{identifyWord(maxtor, 61)} << 16));
}

} // namespace
} // namespace kov
