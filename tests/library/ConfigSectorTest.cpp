// The configuration sector: its layout, and how the inventory reads it.
#include "library/ConfigSectorCodec.h"
#include "tests/library/FakeInventoryFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace kov {
namespace {

TEST(ConfigSectorCodec, Descriptor) {
    struct Case {
        std::uint8_t type;
        std::vector<std::uint8_t> ports;
        std::uint32_t expected;
    };
    // Read the hex digits from the left: type, member count, then up to four ports counted from
    // one in the order given. Ports 0 and 2 as RAID 0 give 2, 2, 1, 3, then two empty digits. The
    // last two digits are 10 in every row.
    const Case cases[] = {
        {kTypeRaid0, {0, 2}, 0x22130010},
        {kTypeRaid1, {1, 0}, 0x32210010},
        {kTypeJbod, {3}, 0x11400010},
        {kTypeRaid5, {0, 1, 2, 3}, 0x54123410},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeDescriptor(c.type, c.ports), c.expected) << std::hex << c.expected;
}

TEST(ConfigSectorCodec, ComposedSectorBytesSitAtTheirOffsets) {
    ConfigSectorFields fields;
    fields.descriptor = 0x22130010;
    fields.blockSize = 128;
    fields.created = 0x61626364;
    fields.name = "RAID 0 Set 1";
    fields.memberPort = 3;
    fields.nonSync = 1;
    fields.setId = 0x21;
    // Four different byte values, so a swapped byte order or a shifted field shows up when the
    // sector is read back at its offset.
    fields.capacity = 0x01020304;
    fields.raid5LogStart = 0x0A0B0C0D;
    fields.raid5LogLength = 0x100;
    const SectorBytes b = configSectorBytes(composeConfigSector(fields));
    EXPECT_EQ(loadLe32(&b[0]), 0x22130010u);
    EXPECT_EQ(loadLe32(&b[4]), 0u);
    EXPECT_EQ(loadLe32(&b[8]), 0x5E2B0D41u);
    EXPECT_EQ(loadLe32(&b[12]), 128u);
    EXPECT_EQ(loadLe32(&b[16]), 0x61626364u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20])), "RAID 0 Set 1");
    EXPECT_EQ(b[60], 3);
    EXPECT_EQ(b[61], 0);
    EXPECT_EQ(b[62], 1);
    EXPECT_EQ(loadLe32(&b[64]), 0x5E2B0D17u);
    EXPECT_EQ(b[68], 0);
    EXPECT_EQ(b[69], 0x21);
    EXPECT_EQ(loadLe32(&b[72]), 0x01020304u);
    EXPECT_EQ(loadLe32(&b[76]), 0x0A0B0C0Du);
    EXPECT_EQ(loadLe32(&b[80]), 0x100u);
    // Everything after the last field must be zero, so that no stray memory reaches the disk.
    for (std::size_t k = 84; k < 512; ++k)
        ASSERT_EQ(b[k], 0) << k;

    const RaidConfigSector parsed = parseConfigSector(b);
    EXPECT_TRUE(parsed.valid());
    EXPECT_EQ(parsed.type(), kTypeRaid0);
    EXPECT_EQ(parsed.memberCount(), 2);
    // Index 1 picks the second port digit of 0x22130010, which is 3. The result keeps the sector's
    // counting from one.
    EXPECT_EQ(parsed.memberPortOf(1), 3);

    // A name that fills the field keeps its terminator.
    const std::string longText(60, 'N');
    // The name field covers bytes 20 to 59. Of sixty characters 39 are kept and byte 59 stays
    // zero; otherwise the text would run on into the member port at byte 60.
    fields.name = longText;
    const SectorBytes longName = configSectorBytes(composeConfigSector(fields));
    EXPECT_EQ(longName[20 + 39], 0);
    EXPECT_EQ(longName[20 + 38], 'N');

    EXPECT_EQ(configSectorBytes(zeroConfigSector()), SectorBytes{});
}

class ConfigSectorRead : public test::FakeInventoryTest {};

TEST_F(ConfigSectorRead, ValidityRulesAndUnreadableSectors) {
    struct Case {
        const char* name;
        std::uint32_t descriptor;
        std::uint32_t magic;
        bool unreadable;
        std::uint8_t configType, hasConfig, configSetId, configMemberCount;
    };
    // A configuration needs both the magic and a nonzero type. The type is recorded even when the
    // magic is wrong, which is why the third row has type 3 without a configuration. Fields that
    // were not taken from the sector stay 0xFF.
    const Case cases[] = {
        {"valid", 0x32210010, kConfigMagic, false, 3, 1, 0x31, 2},
        {"magic but no type", 0x02210010, kConfigMagic, false, 0, 0, 0xFF, 0xFF},
        {"type but wrong magic", 0x32210010, 0x12345678, false, 3, 0, 0xFF, 0xFF},
        {"unreadable", 0x32210010, kConfigMagic, true, 0xFF, 0, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Device and driver are new for each row, so no sector or handle is carried over. The
        // other services come from the fixture.
        test::RecordingDeviceIo localIo;
        test::FakeDriver localDriver(localIo);
        auto& ctl = localDriver.addController(1, "\\Device\\Scsi\\KovRaid41");
        test::FakeDisk& disk = ctl.disks[{0, 0}];
        disk.identify = test::IdentifyBuilder().lba48(100000).data();
        disk.failReads = c.unreadable;
        ConfigSectorFields fields;
        fields.descriptor = c.descriptor;
        fields.setId = 0x31;
        fields.capacity = 5000;
        fields.nonSync = 1;
        fields.bootByte = 0x80;
        RaidConfigSector sector = composeConfigSector(fields);
        // Replaced after composing, because the fields offer no way to choose the magic.
        sector.magic = c.magic;
        // The sector lies 16 before the end of the disk: 100000 - 16 = 99984.
        disk.sectors[100000 - 16] = configSectorBytes(sector);

        PlatformServices local{localIo, boxes, clock, system, allocator};
        // Constructing the inventory already scans the controllers and reads the sectors, so the
        // records can be checked at once.
        RaidInventory inv(local);
        ASSERT_EQ(inv.controllerCount, 1);
        const DiskRecord& d = inv.controllers[0].disks[0];
        EXPECT_EQ(d.present, 1);
        EXPECT_EQ(d.configType, c.configType);
        EXPECT_EQ(d.hasConfig, c.hasConfig);
        EXPECT_EQ(d.configSetId, c.configSetId);
        EXPECT_EQ(d.configMemberCount, c.configMemberCount);
        if (c.hasConfig) {
            EXPECT_EQ(d.configNonSync, 1);
            EXPECT_EQ(d.configCapacity, 5000u);
            EXPECT_EQ(d.configBootByte, 0x80);
            EXPECT_EQ(d.configBootMark, 1);
        }
        // A disk without a valid configuration counts as a single disk, and so does one whose
        // sector cannot be read.
        EXPECT_EQ(inv.controllers[0].singleDiskCount, c.hasConfig ? 0 : 1);
    }
}

TEST_F(ConfigSectorRead, WriteConfigSectorGoesToConfigLbaOfThatDisk) {
    auto& ctl = driver.addController(0, "\\Device\\Scsi\\KovRaid41");
    addDisk(ctl, 1, 0, test::IdentifyBuilder().lba48(2000000));
    RaidInventory& inv = build();
    ConfigSectorFields fields;
    fields.descriptor = composeDescriptor(kTypeJbod, std::vector<std::uint8_t>{1});
    fields.memberPort = 2;
    ASSERT_TRUE(
        inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(diskIndexOf(1, 0))}), 0,
                              diskIndexOf(1, 0), composeConfigSector(fields)));
    const auto transfers = io.controls(IOCTL_SCSI_PASS_THROUGH_DIRECT);
    ASSERT_FALSE(transfers.empty());
    const auto& last = transfers.back();
    EXPECT_EQ(last.in[28], 0x61);
    EXPECT_EQ(loadBe32(&last.in[30]), 2000000u - 16);
    EXPECT_EQ(last.in[34], 1);
    EXPECT_EQ(last.in[38], 0);
    const SectorBytes expected = configSectorBytes(composeConfigSector(fields));
    EXPECT_EQ(last.data, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    inv.readDiskConfig(0, diskIndexOf(1, 0));
    EXPECT_EQ(inv.controllers[0].disks[4].hasConfig, 1);
    EXPECT_EQ(inv.controllers[0].disks[4].configType, kTypeJbod);
}

} // namespace
} // namespace kov
