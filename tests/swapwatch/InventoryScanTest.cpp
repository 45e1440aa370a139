// The monitor's inventory on R2 machines: enumeration, the scan of each position, the reading
// of IDENTIFY data and configuration sectors, completeness, capacities and non-sync marks.
#include "swapwatch/IdentifyInterpretation.h"
#include "tests/support/RecordingDeviceIo.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

using namespace swapwatch;

TEST(MonitorInventory, EnumeratesFamilyTwoAndScansEveryPosition) {
    MonitorRig rig("r2-small");
    rig.initialise();
    ASSERT_EQ(rig.inventory.adapterCount(), 1);
    const AdapterRecord& a = rig.inventory.adapter(0);
    // The ids expected in these tests share one pattern: family 2 in the high nibble and the
    // instance less one in the low nibble, so 0x20 here and 0x21 for instance 2 on the mixed
    // machine.
    EXPECT_EQ(a.adapterId, 0x20);
    EXPECT_EQ(a.adapterIndex, 0u);
    EXPECT_EQ(a.devicePath, "\\\\.\\Scsi0:");
    EXPECT_EQ(rig.inventory.adapter(1).adapterId, kNone);
    const std::uint64_t sizes[] = {4000, 5000, 6000, 7000};
    for (int p = 0; p < 4; ++p) {
        const DeviceRecord& d = a.devices[p];
        EXPECT_EQ(d.present, 1) << p;
        EXPECT_EQ(d.kind, 0);
        EXPECT_EQ(d.lba48, 4);
        EXPECT_EQ(d.totalSectors, sizes[p]);
        EXPECT_EQ(a.configLba[p], sizes[p] - 16);
        EXPECT_EQ(d.configType, 0) << "a zero sector is a single disk";
        EXPECT_EQ(d.shortCapacityText, "0.0 G");
        // From the top, the nibbles are PIO mode, MWDMA mode, UDMA mode and flags, where 2 stands
        // for MWDMA, 4 for UDMA, and 1 is set in every code tested. So 0x4267 ends in 1 + 2 + 4 =
        // 7, while 0x4055 ends in 5 because no MWDMA mode is selected.
        EXPECT_EQ(d.supportedModeCode, 0x4267); // PIO 4, MWDMA 2, UDMA 6 and below
        EXPECT_EQ(d.currentModeCode, 0x4055);   // UDMA 5 selected
        EXPECT_EQ(d.model[39], '\0');
        EXPECT_EQ(d.statusWord[0], 2);
        EXPECT_EQ(d.representative, 1);
    }
    EXPECT_EQ(a.devices[0].modelText().substr(0, 10), "KOV KD-1M ");
    EXPECT_TRUE(rig.boxes.texts().empty());
}

TEST(MonitorInventory, MixedMachineKeepsOnlyTheR2) {
    MonitorRig rig("mixed");
    rig.initialise();
    ASSERT_EQ(rig.inventory.adapterCount(), 1);
    EXPECT_EQ(rig.inventory.adapter(0).adapterId, 0x21); // instance 2
    EXPECT_EQ(rig.inventory.adapter(0).devicePath, "\\\\.\\Scsi3:");
}

// The message depends on whether the first ordinal finds an adapter of the driver, not on whether
// the table ends up empty.
TEST(MonitorInventory, NoAdapterAtTheFirstOrdinal) {
    RecordingDeviceIo io;
    ScriptedMessageBox boxes;
    MonitorDriver driver(io);
    MonitorInventory inventory(driver, boxes);
    inventory.Initialise();
    EXPECT_EQ(inventory.adapterCount(), 0);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{" Cannot Find any Kov RAID controller ! "});

    // Only a family-1 adapter: an empty table and no word.
    io.setDosDevice("Scsi0:", "\\Device\\Scsi\\KovRaid11");
    boxes.clear();
    inventory.Initialise();
    EXPECT_EQ(inventory.adapterCount(), 0);
    EXPECT_TRUE(boxes.texts().empty());
}

// An unusable position can leave two kinds of record. Position 1 is still identified, so its size
// is kept although its status stops it counting as present. Position 3 gives no identify data, and
// its size stays 0.
TEST(MonitorInventory, AbsentAndUnstablePositionsAreNotPresent) {
    MonitorRig rig("r2-small");
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(1), false).ok);
    ASSERT_TRUE(rig.machine.machine().makeUnstable(MonitorRig::at(1)).ok);
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(3), true).ok);
    rig.initialise();
    const AdapterRecord& a = rig.inventory.adapter(0);
    EXPECT_EQ(a.devices[0].present, 1);
    EXPECT_EQ(a.devices[1].present, 0) << "status word byte 3 marks it unstable";
    EXPECT_EQ(a.devices[1].kind, kNone);
    EXPECT_EQ(a.devices[1].totalSectors, 5000u) << "identified, though not usable";
    EXPECT_EQ(a.devices[3].present, 0);
    EXPECT_EQ(a.devices[3].totalSectors, 0u);
    // With no size known the address stays 0; taking 16 from an unsigned 0 would wrap round to a
    // huge sector number.
    EXPECT_EQ(a.configLba[3], 0u);
}

TEST(MonitorInventory, ConfigurationSectorFields) {
    MonitorRig rig("r2-small");
    RaidConfigSector s;
    // Members 4, 2 in the monitor's order; DMA; the magic is not tested.
    s.descriptor = 0x32002410u;
    s.blockSize = 64u;
    s.created = 0xABCDEF01u;
    s.memberPort = 2;
    s.nonSync = 1;
    s.setId = 0x35;
    rig.writeSector(1, s);
    rig.initialise();
    const DeviceRecord& d = rig.inventory.adapter(0).devices[1];
    // The descriptor 0x32002410 is read by nibble: type 3 on top, member count 2 below it, then
    // the members from bit 8 upwards, 4 in bits 8-11 and 2 in bits 12-15, with the unused places
    // 0. The 1 in bits 4-7 is the DMA choice.
    EXPECT_EQ(d.configType, 3);
    EXPECT_EQ(d.configMemberCount, 2);
    EXPECT_EQ(d.arrayDmaSelect, 1);
    EXPECT_EQ(d.members, (std::array<std::uint8_t, 4>{4, 2, 0, 0}));
    EXPECT_EQ(d.blockSize, 64u);
    EXPECT_EQ(d.arrayId, 0xABCDEF01u);
    // Ports count from 1 and positions from 0, so the disk at position 1 names port 2 as its own.
    EXPECT_EQ(d.ownPort, 2);
    EXPECT_EQ(d.configNonSync, 1);
    EXPECT_EQ(d.configSetId, 0x35);
    EXPECT_EQ(d.complete, 0) << "position 4 carries no matching sector";
}

TEST(MonitorInventory, SectorReadFailuresLeaveThePositionOutOfArrays) {
    MonitorRig rig("r2-small");
    rig.raid1(0);
    rig.machine.machine().failRequest({emu::DriverRequest::MonitorRead, 0, 1, -1, 1});
    rig.initialise();
    EXPECT_EQ(rig.inventory.adapter(0).devices[1].configType, kNone);
    EXPECT_EQ(rig.inventory.adapter(0).devices[0].complete, 0);
    // Disk 0 does carry the mark from raid1(0), but a mark counts only in a complete array, and
    // the unread partner prevents that.
    EXPECT_FALSE(rig.inventory.nonSync().any());
    EXPECT_TRUE(rig.boxes.texts().empty());
}

TEST(MonitorInventory, AdapterThatStopsOpeningEndsTheSectorPass) {
    MonitorRig rig("r2-small");
    rig.raid1(0);
    RecordingDeviceIo io(rig.machine.io());
    // The scan opens the adapter once for the capacities and twice per position for identify
    // and status: the tenth open is the first sector read.
    int opens = 0;
    // Every open from the tenth on fails, so a pass that went on to later positions would show the
    // message again. The single text expected below proves that it stops at the first refusal.
    io.failOpens([&opens](const DeviceCall&) { return ++opens >= 10; });
    MonitorDriver driver(io);
    MonitorInventory inventory(driver, rig.boxes);
    inventory.Initialise();
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Unable to open SCSI controller"});
    for (int p = 0; p < 4; ++p) {
        // Presence was settled by the earlier identify and status calls, and the failed sector
        // pass must not take it back. The type stays kNone, unlike the 0 of a disk whose zero
        // sector was read.
        EXPECT_EQ(inventory.adapter(0).devices[p].present, 1);
        EXPECT_EQ(inventory.adapter(0).devices[p].configType, kNone) << p;
    }
    EXPECT_EQ(io.openHandleCount(), 0u);
}

TEST(MonitorInventory, Raid1CompletenessRepresentativeAndMark) {
    struct Case {
        const char* name;
        int marked; // -1 none
        // The marked member becomes the source and its partner the target: a mark on disk 1
        // expects source 1 and target 0.
        int expectSource, expectTarget;
    };
    const Case cases[] = {{"no mark", -1, -1, -1},
                          {"first member marked", 0, 0, 1},
                          {"second member marked", 1, 1, 0}};
    for (const Case& c : cases) {
        MonitorRig rig("r2");
        rig.raid1(c.marked, 0x37);
        rig.initialise();
        const AdapterRecord& a = rig.inventory.adapter(0);
        EXPECT_EQ(a.devices[0].complete, 1) << c.name;
        EXPECT_EQ(a.devices[1].complete, 1) << c.name;
        EXPECT_EQ(a.devices[0].representative, 1) << c.name;
        EXPECT_EQ(a.devices[1].representative, 0) << c.name;
        // min(1000000, 1200000) - 16 sectors.
        EXPECT_EQ(a.devices[0].arrayCapacityText, "0.5 G") << c.name;
        // 999984 sectors at 2097152 per binary gigabyte are about 0.48, shown as 0.5. Both members
        // carry the text, though only the first represents the array.
        EXPECT_EQ(a.devices[1].arrayCapacityText, "0.5 G") << c.name;
        const NonSyncTable& t = rig.inventory.nonSync();
        if (c.marked < 0) {
            EXPECT_FALSE(t.any()) << c.name;
            continue;
        }
        ASSERT_EQ(t.raid1NonSyncCount, 1) << c.name;
        EXPECT_EQ(t.raid01NonSyncCount, 0);
        const NonSyncEntry& e = t.entries[0];
        EXPECT_EQ(e.source1, c.expectSource) << c.name;
        EXPECT_EQ(e.target1, c.expectTarget) << c.name;
        EXPECT_EQ(e.source2, kNone);
        // The set number is the low nibble of the set id, so 0x37 gives 7.
        EXPECT_EQ(e.setNumber, 7);
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.adapterIndex, 0);
    }
}

TEST(MonitorInventory, Raid01MarksGivePairs) {
    struct Case {
        std::vector<int> marked;
        int s1, t1, s2, t2;
    };
    // Positions 0 and 2 mirror each other, as do 1 and 3, so the partner is two places on, modulo
    // 4: disk 3 pairs with disk 1. A lone pair fills source1 and target1 whichever mirror it is.
    // With {0, 2} both halves of one mirror are marked; the lower position becomes the source and
    // no second pair results. Two marked mirrors still share one entry.
    const std::vector<Case> cases{
        {{}, -1, -1, -1, -1}, {{0}, 0, 2, 255, 255}, {{3}, 3, 1, 255, 255},
        {{0, 1}, 0, 2, 1, 3}, {{2, 3}, 2, 0, 3, 1},  {{0, 2}, 0, 2, 255, 255},
    };
    for (const Case& c : cases) {
        MonitorRig rig("r2-small");
        rig.raid01(c.marked);
        rig.initialise();
        const NonSyncTable& t = rig.inventory.nonSync();
        EXPECT_EQ(rig.inventory.adapter(0).devices[0].complete, 1);
        if (c.s1 < 0) {
            EXPECT_FALSE(t.any());
            continue;
        }
        ASSERT_EQ(t.raid01NonSyncCount, 1);
        const NonSyncEntry& e = t.entries[0];
        EXPECT_EQ(e.source1, c.s1);
        EXPECT_EQ(e.target1, c.t1);
        EXPECT_EQ(e.source2, c.s2);
        EXPECT_EQ(e.target2, c.t2);
        EXPECT_EQ(e.type, 4);
        EXPECT_EQ(e.setNumber, 0);
    }
}

// Each case starts from a RAID 1 with its mark on disk 0, which would yield an entry if left
// alone, and then spoils it before the scan. The checks show that the capacity text and the mark
// are lost together.
TEST(MonitorInventory, IncompleteArraysOfferNothing) {
    struct Case {
        const char* name;
        std::function<void(MonitorRig&)> breakIt;
    };
    const std::vector<Case> cases{
        {"partner unplugged",
         [](MonitorRig& r) {
             ASSERT_TRUE(r.machine.machine().unplug(MonitorRig::at(1), false).ok);
         }},
        {"partner names another port",
         [](MonitorRig& r) {
             // The last argument is the port the sector claims: 3, while the disk sits in port 2.
             r.writeConfig(1, kTypeRaid1, {1, 2}, 1000, 0, 0x30, 128, 3);
         }},
        {"partner of another array",
         [](MonitorRig& r) {
             r.writeConfig(1, kTypeRaid1, {1, 2}, 999);
         }},
        {"member number beyond the ports",
         [](MonitorRig& r) {
             // Both sectors are rewritten so that they agree with each other, with the mark kept
             // on disk 0. What rules the array out is member 5, which has no record on an adapter
             // with four positions.
             r.writeConfig(0, kTypeRaid1, {1, 5}, 1000, 1);
             r.writeConfig(1, kTypeRaid1, {1, 5}, 1000);
         }},
        {"partner a single disk",
         [](MonitorRig& r) {
             r.writeSector(1, RaidConfigSector{});
         }},
    };
    for (const Case& c : cases) {
        MonitorRig rig("r2-small");
        rig.raid1(0);
        c.breakIt(rig);
        rig.initialise();
        EXPECT_EQ(rig.inventory.adapter(0).devices[0].complete, 0) << c.name;
        EXPECT_EQ(rig.inventory.adapter(0).devices[0].arrayCapacityText, "") << c.name;
        EXPECT_FALSE(rig.inventory.nonSync().any()) << c.name;
    }
}

TEST(MonitorInventory, TwoArraysEachWithItsOwnCapacityAndRepresentative) {
    MonitorRig rig("r2"); // 1000000, 1200000, 1500000, 800000 sectors
    rig.writeConfig(0, kTypeRaid1, {1, 2}, 1000, 0, 0x30);
    rig.writeConfig(1, kTypeRaid1, {1, 2}, 1000, 0, 0x30);
    rig.writeConfig(2, kTypeRaid0, {4, 3}, 3000, 0, 0x21, 128);
    rig.writeConfig(3, kTypeRaid0, {4, 3}, 3000, 0, 0x21, 128);
    rig.initialise();
    const AdapterRecord& a = rig.inventory.adapter(0);
    EXPECT_EQ(a.devices[0].arrayCapacityText, "0.5 G");
    EXPECT_EQ(a.devices[1].arrayCapacityText, "0.5 G");
    // M = 800000, R = (800000 - 79) mod 128 = 49: (800000 - 49 - 16) x 2 - 63 = 1599807.
    EXPECT_EQ(a.devices[2].arrayCapacityText, "0.8 G");
    EXPECT_EQ(a.devices[3].arrayCapacityText, "0.8 G");
    // The member list {4, 3} names position 3 first, yet position 2 represents the array: the
    // lower position is chosen, not the first member listed.
    EXPECT_EQ(a.devices[2].representative, 1);
    EXPECT_EQ(a.devices[3].representative, 0);
}

TEST(MonitorInventory, RescanKeepsTheFlagsTheEventsOwn) {
    MonitorRig rig("r2-small");
    rig.initialise();
    // This reference is taken before the rescan and read after it, so the scan has to update the
    // record in place.
    DeviceRecord& d = rig.inventory.adapter(0).devices[2];
    d.unsafeRemovalShown = 1;
    d.onRebuilding = 1;
    d.treeItem = 42;
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(2), false).ok);
    rig.inventory.ScanAdapter(0);
    EXPECT_EQ(d.present, 0);
    EXPECT_EQ(d.unsafeRemovalShown, 1);
    EXPECT_EQ(d.onRebuilding, 1);
    EXPECT_EQ(d.treeItem, 42u);
}

TEST(ArrayCapacity, RulesAndUnsoundInputs) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::vector<std::uint64_t> sizes;
        std::uint32_t block;
        std::uint64_t expected;
    };
    // Each member gives up 16 sectors, and each data member but the first another 63; 79 is their
    // sum. A stripe also drops the remainder R = (M - 79) mod block from its smallest member M.
    // For {100, 100, 90} with block 4, R = 11 mod 4 = 3, and (90 - 3 - 16) x 3 - 126 = 87. RAID
    // 0+1 counts two data members out of four. The last case goes beyond 32 bits, so the sum needs
    // 64-bit arithmetic.
    const std::vector<Case> cases{
        {"RAID 0 of unequal disks", 2, {160000000, 150000000}, 128, 299999807},
        {"RAID 0 of three", 2, {100, 100, 90}, 4, (90 - 3 - 16) * 3 - 126},
        {"JBOD", 1, {1000, 2000, 3000}, 0, 6000 - (79 * 3 - 63)},
        {"RAID 1", 3, {5000, 4000}, 0, 3984},
        {"RAID 0+1", 4, {1000, 1000, 1200, 1100}, 64, (1000 - 25 - 16) * 2 - 63},
        {"unknown type", 5, {1000, 1000, 1000}, 64, 0},
        {"stripe with block size 0", 2, {1000, 1000}, 0, 0},
        {"RAID 0+1 with block size 0", 4, {1000, 1000, 1000, 1000}, 0, 0},
        {"stripe member smaller than its reserved sectors", 2, {78, 1000}, 8, 0},
        {"JBOD smaller than its reserved sectors", 1, {10, 10}, 0, 0},
        {"RAID 1 smaller than its reserved sectors", 3, {16, 1000}, 0, 0},
        {"largest 32-bit members",
         2,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
         1,
         (0xFFFFFFFFull - 16) * 4 - 189},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrayCapacitySectors(c.type, c.sizes, c.block), c.expected) << c.name;
}

// Builds an IDENTIFY sector from pairs of word number and value, leaving the other words 0. Words
// are stored low byte first: {60, 0x5678} puts 0x78 in byte 120 and 0x56 in byte 121. Word numbers
// must lie within 0 to 255.
std::array<std::uint8_t, 512>
identifyWith(std::initializer_list<std::pair<int, std::uint16_t>> words) {
    std::array<std::uint8_t, 512> id{};
    for (auto [w, v] : words) {
        id[2 * w] = static_cast<std::uint8_t>(v);
        id[2 * w + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return id;
}

TEST(IdentifyInterpretation, TransferModeCodes) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 512> id;
        std::uint16_t supported, current;
    };
    // In words 63 and 88 the low byte lists the supported modes and the high byte the selected
    // one: 0x0207 supports up to MWDMA 2 with 1 selected. Word 64 yields PIO 3 or 4 only for the
    // values 1 and 3, and as it has no selected part, the PIO nibble is the same in both codes.
    const std::vector<Case> cases{
        {"nothing reported", identifyWith({}), 0x0001, 0x0001},
        {"PIO 3", identifyWith({{64, 0x01}}), 0x3001, 0x3001},
        {"PIO 4", identifyWith({{64, 0x03}}), 0x4001, 0x4001},
        {"PIO bits beyond", identifyWith({{64, 0x07}}), 0x0001, 0x0001},
        {"MWDMA 0 supported and selected", identifyWith({{63, 0x0101}}), 0x0003, 0x0003},
        {"MWDMA 2, 1 selected", identifyWith({{63, 0x0207}}), 0x0203, 0x0103},
        {"UDMA ignored without word 53 bit 2", identifyWith({{88, 0x207F}}), 0x0001, 0x0001},
        {"UDMA 6, 5 selected", identifyWith({{53, 0x04}, {88, 0x207F}, {64, 0x03}}), 0x4065,
         0x4055},
        {"UDMA 7 supported, none selected", identifyWith({{53, 0x06}, {88, 0x00FF}}), 0x0075,
         0x0001},
        {"UDMA mode 0", identifyWith({{53, 0x04}, {88, 0x0101}}), 0x0005, 0x0005},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransferModeCode(c.id, ModeSelector::Supported), c.supported) << c.name;
        EXPECT_EQ(TransferModeCode(c.id, ModeSelector::Current), c.current) << c.name;
    }
}

TEST(IdentifyInterpretation, SectorCountModelAndTexts) {
    // Words 60 and 61 are the low and high halves of the count. Word 100 is set as well to show
    // that it is ignored while bit 10 of word 86 is clear.
    const auto lba28 = identifyWith({{60, 0x5678}, {61, 0x1234}, {100, 1}, {0, 0x8000}});
    EXPECT_EQ(identifySectorCount(lba28), 0x12345678u);
    EXPECT_TRUE(identifyAtapi(lba28));
    // Bit 10 of word 86 moves the count to words 100 and 101, so the 5 in word 60 must not show
    // up.
    const auto lba48 = identifyWith({{86, 0x0400}, {60, 5}, {100, 0x0000}, {101, 0x8000}});
    EXPECT_EQ(identifySectorCount(lba48), 0x80000000u);
    EXPECT_TRUE(identifyLba48(lba48));

    // ATA strings keep the first character of each word in its high byte, so the model reader has
    // to swap every pair of stored bytes.
    auto named = identifyWith({{27, 'K' << 8 | 'O'}, {28, 'V' << 8 | ' '}, {29, ' ' << 8 | 'X'}});
    const auto model = identifyModel(named);
    EXPECT_EQ(std::string(model.data(), 5), "KOV  ");
    EXPECT_EQ(model[5], 'X');

    // The count is unsigned: 2^31 sectors are 1024 binary gigabytes.
    EXPECT_EQ(capacityText(0x80000000u), "    1024.0 G");
    EXPECT_EQ(shortCapacityText(capacityText(0x80000000u)), "1024.0 G");
    EXPECT_EQ(shortCapacityText(capacityText(0xFFFFFFFFu)), "2048.0 G");
    EXPECT_EQ(shortCapacityText(capacityText(0)), "0.0 G");
    // A number that fills the field keeps its first digit.
    EXPECT_EQ(shortCapacityText(capacityText(std::uint64_t{1} << 52)), "2147483648.0 G");

    std::array<char, 40> spaced{};
    const std::string text = "KOV  KD-100M  DISK";
    std::copy(text.begin(), text.end(), spaced.begin());
    EXPECT_EQ(compactModel(spaced), "KOV KD-100M DISK");
}

} // namespace
} // namespace kov::test
