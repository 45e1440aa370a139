/*
 * Checks how the emulated driver builds arrays from the configuration sectors on its disks and
 * maps an array's logical sectors onto the members. Apart from the capacity arithmetic, which
 * calls computeGeometry directly, the tests follow one path: write a configuration sector to each
 * member, send a refresh, then query the array record or read and write through the logical view.
 * Raw disk reads then show where the data landed. The refresh has to come after the sectors are
 * written, since the tests rely on it to make the driver take them up. Each test builds its own
 * machine, so nothing carries over between them.
 */
#include "emulator/ArrayAssembly.h"
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

// r2-small: ports 0..3 carry disks of 4000, 5000, 6000 and 7000 sectors.
constexpr std::uint32_t kCaps[] = {4000, 5000, 6000, 7000};

// The configuration sector sits 16 sectors before the end of the disk, so on port 0 it is at 4000
// - 16 = 3984. The port also indexes kCaps and must be 0 to 3. A failed ASSERT leaves only this
// helper; the calling test carries on.
void putSector(EmulatedMachine& m, int port, const RaidConfigSector& s) {
    std::array<std::uint8_t, 512> raw{};
    writeRecord(std::span(raw), 0, s);
    ASSERT_TRUE(m.machine().writeDisk({0, port, 0}, kCaps[port] - 16, raw));
}

// The order of the ports is the member order, which need not be ascending: {0, 2, 1, 3} makes port
// 2 the second member. Each port gets its own sector, describing the same array from that member's
// position. Nothing is assembled until refresh is called.
void define(EmulatedMachine& m, std::uint8_t type, const std::vector<int>& ports,
            std::uint32_t block, std::uint8_t setId) {
    for (int p : ports)
        putSector(m, p, configSector(type, ports, p, block, setId));
}

// Uses EXPECT because ASSERT's bare return does not compile in a function that returns a value;
// after a failed request the record is still read from the buffer.
ArrayInfoRecord queryArray(EmulatedMachine& m, int index) {
    auto buf = controlMessage(CTL_QUERY_ARRAY, static_cast<std::uint8_t>(index));
    // Bytes 64 to 147 are set to 0xFF first and 72 to 75 cleared afterwards; the second range lies
    // inside the first, so the order matters. The record starts at byte 44, so a field in that
    // range which the reply leaves alone reads as 0xFF, not zero.
    std::fill(buf.begin() + 64, buf.begin() + 148, 0xFF);
    std::fill(buf.begin() + 72, buf.begin() + 76, 0);
    std::uint32_t returned = 0;
    EXPECT_TRUE(sendControl(m.io(), 0, buf, 560, returned));
    return readRecord<ArrayInfoRecord>(buf, 44);
}

// Needed after sectors are written or rewritten. The tests that unplug a disk query the array
// straight afterwards without it.
void refresh(EmulatedMachine& m) {
    auto buf = controlMessage(CTL_REFRESH_DEVICE);
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(m.io(), 0, buf, 560, returned));
}

TEST(Capacity, CreationRules) {
    struct Case {
        std::uint8_t type;
        std::vector<std::uint32_t> caps;
        std::uint32_t block;
        std::uint32_t capacity;
    };
    // Two rows traced: JBOD loses 16 sectors per member and 63 for the second one, 3000000 - 32 -
    // 63 = 2999905. RAID 0 takes the smallest member, 1000079 - 16 - 63 = 1000000, cuts it to 7812
    // whole blocks of 128, and gives 2 * 999936 + 63 = 1999935. RAID 0+1 gives the same figure for
    // blocks of 32 and 512, so it is not cut to whole blocks. A RAID 0 block size of zero yields
    // capacity 0.
    const std::vector<Case> cases{
        {kTypeJbod, {1000000, 2000000}, 0, 2999905},
        {kTypeRaid0, {1000079, 1200000}, 128, 1999935},
        {kTypeRaid01, {1000000, 1000000, 1000000, 1000000}, 32, 1999903},
        {kTypeRaid01, {1000000, 1000000, 1000000, 1000000}, 512, 1999903},
        {kTypeRaid1, {5000, 4000}, 0, 3984},
        {kTypeRaid5, {10000016, 10000016, 10000016}, 128, 19999744},
        {kTypeRaid0, {5000, 5000}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emu::computeGeometry(c.type, c.caps, c.block).capacity, c.capacity)
            << int(c.type);
    // The log starts where the data ends: 19999744 sectors over two data shares is 9999872 per
    // member. Its 40 sectors end at 9999912, short of the configuration sector at 10000000.
    const auto r5 = emu::computeGeometry(kTypeRaid5, std::vector<std::uint32_t>(3, 10000016), 128);
    EXPECT_EQ(r5.raid5LogLength, 40u);
    EXPECT_EQ(r5.raid5LogStart, 9999872u);
}

TEST(ArrayAssembly, EachTypeFromItsSectors) {
    struct Case {
        std::uint8_t type;
        std::vector<int> ports;
        std::uint32_t block;
    };
    // The RAID 0+1 case lists its ports out of order, so the member check below fails if members
    // are reported by port number instead of array position.
    for (const Case& c : std::vector<Case>{{kTypeJbod, {0, 2}, 0},
                                           {kTypeRaid0, {1, 3}, 32},
                                           {kTypeRaid1, {0, 1}, 0},
                                           {kTypeRaid01, {0, 2, 1, 3}, 32},
                                           {kTypeRaid5, {0, 1, 2}, 128}}) {
        EmulatedMachine m("r2-small");
        define(m, c.type, c.ports, c.block, static_cast<std::uint8_t>(c.type << 4));
        refresh(m);
        const ArrayInfoRecord a = queryArray(m, 0);
        EXPECT_EQ(a.exists, 1) << int(c.type);
        EXPECT_EQ(a.broken, 0);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.runningType, c.type);
        EXPECT_EQ(a.memberCount, c.ports.size());
        EXPECT_EQ(a.setId, c.type << 4);
        EXPECT_EQ(a.blockSize, c.block);
        for (std::size_t i = 0; i < c.ports.size(); ++i)
            EXPECT_EQ(a.members[i].port, c.ports[i]);
        std::vector<std::uint32_t> caps;
        for (int p : c.ports)
            caps.push_back(kCaps[p]);
        // Only checks that assembly agrees with computeGeometry; the figures themselves are pinned
        // by the Capacity test.
        EXPECT_EQ(a.capacity, emu::computeGeometry(c.type, caps, c.block).capacity);
        EXPECT_EQ(std::string(a.name.data()), "KovRAID_SET0");
        // The disks left over must not form a second array.
        EXPECT_EQ(queryArray(m, 1).exists, 0);
    }
}

TEST(ArrayAssembly, BrokenArraysAndWhatTheyRunAs) {
    // RAID 1 without its second member still runs as RAID 1.
    EmulatedMachine m1("r2-small");
    define(m1, kTypeRaid1, {0, 1}, 0, 0x30);
    refresh(m1);
    ASSERT_TRUE(m1.machine().unplug({0, 1, 0}, false));
    ArrayInfoRecord a = queryArray(m1, 0);
    EXPECT_EQ(a.broken, 1);
    EXPECT_EQ(a.runningType, kTypeRaid1);
    // A missing member keeps its slot in the list, with 0xFF as its port.
    EXPECT_EQ(a.members[1].port, 0xFF);

    // RAID 0+1 that loses one member of a half runs as a stripe on the other half.
    EmulatedMachine m2("r2-small");
    define(m2, kTypeRaid01, {0, 2, 1, 3}, 32, 0x40);
    refresh(m2);
    ASSERT_TRUE(m2.machine().unplug({0, 0, 0}, false));
    a = queryArray(m2, 0);
    EXPECT_EQ(a.broken, 1);
    EXPECT_EQ(a.runningType, kTypeRaid0);
    // ... and when both halves are damaged, it runs as nothing.
    ASSERT_TRUE(m2.machine().unplug({0, 3, 0}, false));
    // Ports 1 and 2 are left, one from each half. Together they still hold both columns of the
    // stripe, but a half only runs when both of its own members are present.
    EXPECT_EQ(queryArray(m2, 0).runningType, 0);

    // A member whose sector disagrees (another block size) makes the array broken.
    EmulatedMachine m3("r2-small");
    define(m3, kTypeRaid0, {0, 1}, 32, 0x20);
    // Rewrites only member 1, with blocks of 64 against member 0's 32.
    putSector(m3, 1, configSector(kTypeRaid0, {0, 1}, 1, 64, 0x20));
    refresh(m3);
    a = queryArray(m3, 0);
    EXPECT_EQ(a.broken, 1);
    EXPECT_EQ(a.runningType, 0);
    EXPECT_EQ(a.members[1].port, 1); // still listed: it claims the array
    // A different creation time does not: writers stagger it.
    putSector(m3, 1, configSector(kTypeRaid0, {0, 1}, 1, 32, 0x20, 0, 1016));
    refresh(m3);
    EXPECT_EQ(queryArray(m3, 0).broken, 0);
}

TEST(ArrayAssembly, InvalidSectorsMakeNoArray) {
    // The two sectors fail for different reasons, one by its type and one by its magic, so neither
    // disk can vouch for the array. All four disks must still appear as single drives.
    EmulatedMachine m("r2-small");
    auto s = configSector(kTypeRaid1, {0, 1}, 0, 0, 0x30);
    s.descriptor = s.descriptor & 0x0FFFFFFF; // type nibble 0
    putSector(m, 0, s);
    auto t = configSector(kTypeRaid1, {0, 1}, 1, 0, 0x30);
    t.magic = 0x12345678;
    putSector(m, 1, t);
    refresh(m);
    EXPECT_EQ(queryArray(m, 0).exists, 0);
    EXPECT_EQ(m.machine().status().physicalDrives.size(), 4u);
}

TEST(ArrayAssembly, RunningArraysAreDrivesBeforeSingleDisks) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid0, {1, 2}, 32, 0x20);
    refresh(m);
    const auto st = m.machine().status();
    // One array plus the two disks outside it; the members on ports 1 and 2 are not presented
    // separately.
    ASSERT_EQ(st.physicalDrives.size(), 3u);
    EXPECT_EQ(st.controllers[0].arrays[0].physicalDrive, 0);
    EXPECT_EQ(st.physicalDrives[1].description, "disk 0.0");
    EXPECT_EQ(st.physicalDrives[2].description, "disk 3.0");
}

TEST(LogicalView, StripeMappingOfRaid0AndRaid01Halves) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid01, {0, 2, 1, 3}, 32, 0x40);
    refresh(m);
    const std::uint32_t cap = queryArray(m, 0).capacity;
    std::vector<std::uint8_t> data(200 * 512);
    // Fills each logical sector with its number plus one. With 200 sectors the values run from 1
    // to 200, so a byte identifies its sector without wrapping, and no written sector looks like a
    // zeroed one.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i / 512 + 1);
    ASSERT_TRUE(m.machine().writeArray(0, 0, 0, data));
    // Half 0 is members 0 and 1 (ports 0 and 2), half 1 members 2 and 3 (ports 1 and 3).
    // Logical sector s >= 63: block b = (s - 63) / 32 on member b % 2 at 63 + (b / 2) * 32.
    auto sectorOn = [&](int port, std::uint32_t lba) {
        std::vector<std::uint8_t> s(512);
        EXPECT_TRUE(m.machine().readDisk({0, port, 0}, lba, s));
        return s[0];
    };
    EXPECT_EQ(sectorOn(0, 10), 11);      // sectors 0..62 on member 0
    EXPECT_EQ(sectorOn(0, 63), 64);      // block 0
    EXPECT_EQ(sectorOn(2, 63), 96);      // block 1 -> member 1 at 63
    EXPECT_EQ(sectorOn(0, 95), 128);     // block 2 -> member 0 at 95
    // Block 3 starts at logical sector 63 + 3 * 32 = 159; four further on is 163, which holds 164.
    EXPECT_EQ(sectorOn(2, 95 + 4), 164); // block 3 -> member 1 at 95
    EXPECT_EQ(sectorOn(1, 63), 64);      // the mirror half holds the same
    EXPECT_EQ(sectorOn(3, 95 + 4), 164);
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(m.machine().readArray(0, 0, 0, back));
    EXPECT_EQ(back, data);
    std::vector<std::uint8_t> one(512);
    // Sectors count from 0, so cap is the first one outside the array.
    EXPECT_FALSE(m.machine().readArray(0, 0, cap, one)) << "beyond the capacity";
}

TEST(LogicalView, Raid01TailNeverReachesAConfigurationSector) {
    // Members of 4000+ sectors, 32-sector blocks: 3920 data sectors per member is not a whole
    // number of blocks, so the last block of a half would run into member 0's last 16 sectors.
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid01, {0, 2, 1, 3}, 32, 0x40);
    refresh(m);
    // Each member offers 4000 - 16 - 63 = 3921 sectors, of which 3920 are used: 2 * 3920 + 63 =
    // 7903.
    ASSERT_EQ(queryArray(m, 0).capacity, 7903u);
    std::vector<std::uint8_t> before(512), after(512);
    ASSERT_TRUE(m.machine().readDisk({0, 0, 0}, 3984, before));
    const std::vector<std::uint8_t> ones(512, 0x11);
    // 7886 - 63 = 7823 is block 244, offset 15. Block 244 is on member 0 at 63 + 122 * 32 = 3967,
    // and 3967 + 15 = 3982.
    EXPECT_TRUE(m.machine().writeArray(0, 0, 7886, ones)) << "maps to member 0 sector 3982";
    // Offset 17 of the same block gives 3967 + 17 = 3984, the configuration sector. 7888 is below
    // the capacity of 7903, so a capacity check alone would let this write through.
    EXPECT_FALSE(m.machine().writeArray(0, 0, 7888, ones)) << "would map to sector 3984";
    ASSERT_TRUE(m.machine().readDisk({0, 0, 0}, 3984, after));
    EXPECT_EQ(after, before);
}

TEST(LogicalView, JbodAndRaid1) {
    EmulatedMachine m("r2-small");
    define(m, kTypeJbod, {0, 1}, 0, 0x10);
    define(m, kTypeRaid1, {2, 3}, 0, 0x30);
    refresh(m);
    std::vector<std::uint8_t> sector(512, 0x77);
    // JBOD: member 0 holds sectors 0..3983, member 1 continues at its sector 63.
    ASSERT_TRUE(m.machine().writeArray(0, 0, 3984, sector));
    std::vector<std::uint8_t> s(512);
    ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, 63, s));
    EXPECT_EQ(s, sector);
    // The mirror is array 1, and a single logical write must reach both disks at the same sector
    // number, with no shift by 63.
    ASSERT_TRUE(m.machine().writeArray(0, 1, 5, sector));
    for (int port : {2, 3}) {
        ASSERT_TRUE(m.machine().readDisk({0, port, 0}, 5, s));
        EXPECT_EQ(s, sector) << port;
    }
}

TEST(LogicalView, Raid5ParityRoundTrip) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid5, {0, 1, 2, 3}, 32, 0x50);
    refresh(m);
    const ArrayInfoRecord a = queryArray(m, 0);
    // Data and parity rows end where the log starts, so the parity check must stop there.
    const std::uint32_t rows = a.raid5LogStart;
    ASSERT_GT(a.capacity, 0u);
    std::vector<std::uint8_t> data(a.capacity * 512u);
    emu::Machine::seededSector(9, 0, data);
    ASSERT_TRUE(m.machine().writeArray(0, 0, 0, data));
    // Every row of every member xors to zero, so any lost member can be rebuilt.
    for (std::uint32_t lba = 0; lba < rows; lba += 37) {
        // The step of 37 is five more than a block, so the samples move through the rows and also
        // shift their offset within a block.
        std::array<std::uint8_t, 512> x{}, s{};
        for (int p = 0; p < 4; ++p) {
            ASSERT_TRUE(m.machine().readDisk({0, p, 0}, lba, s));
            for (int i = 0; i < 512; ++i)
                x[i] ^= s[i];
        }
        EXPECT_EQ(x, (std::array<std::uint8_t, 512>{})) << lba;
    }
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(m.machine().readArray(0, 0, 0, back));
    EXPECT_EQ(back, data);
    // The array's first sector (its boot sector) is the second member's sector 0.
    std::vector<std::uint8_t> second(512);
    ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, 0, second));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), data.begin()));
}

TEST(LogicalView, Raid5ReadsAndWritesWithAnyOneMemberMissing) {
    // Pulling each member in turn covers the loss of any position, whether a row kept data or
    // parity there.
    for (int pulled = 0; pulled < 4; ++pulled) {
        SCOPED_TRACE("member " + std::to_string(pulled) + " pulled");
        EmulatedMachine m("r2-small");
        // The sectors record the capacity, as the programs write them: an incomplete array
        // is known by it alone.
        const std::uint32_t capacity = emu::computeGeometry(kTypeRaid5, kCaps, 32).capacity;
        for (int p = 0; p < 4; ++p)
            putSector(m, p, configSector(kTypeRaid5, {0, 1, 2, 3}, p, 32, 0x50, capacity));
        refresh(m);
        std::vector<std::uint8_t> data(capacity * 512u);
        emu::Machine::seededSector(9, 0, data);
        ASSERT_TRUE(m.machine().writeArray(0, 0, 0, data));
        ASSERT_TRUE(m.machine().unplug({0, pulled, 0}, false).ok);

        std::vector<std::uint8_t> back(data.size());
        const auto read = m.machine().readArray(0, 0, 0, back);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(back, data) << "the missing member's share comes from the others";

        // Written while degraded: what lands on the missing member lives in the parity.
        std::vector<std::uint8_t> update(300 * 512);
        emu::Machine::seededSector(10, 100, update);
        ASSERT_TRUE(m.machine().writeArray(0, 0, 100, update).ok);
        std::copy(update.begin(), update.end(), data.begin() + 100 * 512);
        // The whole array is read again, not just the updated range, so damage to neighbouring
        // sectors by the degraded write would show up too.
        ASSERT_TRUE(m.machine().readArray(0, 0, 0, back).ok);
        EXPECT_EQ(back, data);
    }
}

TEST(LogicalView, Raid5WithTwoMembersMissingRefusesEveryRowThatNeedsThem) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid5, {0, 1, 2, 3}, 32, 0x50);
    refresh(m);
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false).ok);
    ASSERT_TRUE(m.machine().unplug({0, 2, 0}, false).ok);
    // One full row: three data blocks of 32 sectors, with the fourth member holding parity. With
    // two members gone at least one data block is lost, and the single parity block cannot restore
    // it.
    std::vector<std::uint8_t> row(3 * 32 * 512);
    EXPECT_FALSE(m.machine().readArray(0, 0, 0, row).ok);
    EXPECT_FALSE(m.machine().writeArray(0, 0, 0, row).ok);
}

} // namespace
} // namespace kov::test
