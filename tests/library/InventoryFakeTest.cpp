// RaidInventory over a scripted driver: discovery, records, refresh rules, retries, failures
// and the configuration commands, including replies no real machine gives.
#include "library/ConfigSectorCodec.h"
#include "library/RecordText.h"
#include "tests/library/FakeInventoryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace kov {
namespace {

using test::FakeController;
using test::FakeDisk;
using test::IdentifyBuilder;
using test::makeArrayInfo;
using test::makePortInfo;

// The first digit after KovRaid is the family and the second is the instance counted from one, so
// this name gives family 4, instance 0, and KovRaid43 in the discovery test gives instance 2.
constexpr const char* kR4 = "\\Device\\Scsi\\KovRaid41";
constexpr const char* kR2 = "\\Device\\Scsi\\KovRaid21";

// The helpers change only the fake disk. Once an inventory has been built, a changed sector
// reaches its disk record when it is read again, as the mirror test does with readDiskConfig.
class Inventory : public test::FakeInventoryTest {
protected:
    // Writes a valid configuration sector for `disk` (capacity from its IDENTIFY data).
    void configure(FakeDisk& disk, std::uint8_t type, std::uint8_t members,
                   std::uint8_t nonSync = 0, std::uint8_t bootByte = 0) {
        ConfigSectorFields fields;
        // The type sits from bit 28 up and the member count in bits 24 to 27, so type 1 with 2
        // members gives 0x12000010. A member count above 15 would run into the type bits.
        fields.descriptor = (std::uint32_t{type} << 28) | (std::uint32_t{members} << 24) | 0x10;
        fields.nonSync = nonSync;
        fields.bootByte = bootByte;
        fields.setId = static_cast<std::uint8_t>(type << 4);
        // The sector's place depends on the disk's capacity, so the IDENTIFY data must be set
        // before configure is called.
        configSectorOf(disk) = configSectorBytes(composeConfigSector(fields));
    }
    // The four MBR partition entries start at byte 446 and take 16 bytes each, so this is the
    // status byte of the second entry, and 0x80 marks it active. Code that looked at the first
    // entry alone would fail the boot tests.
    void markActive(FakeDisk& disk) { disk.sectors[0][446 + 16] = 0x80; }
};

// Seven adapters answer and two names qualify. The records are packed in scan order, so the
// adapter on SCSI port 6 lands in record 1, while its own paths still use the port number 6.
TEST_F(Inventory, DiscoveryTakesFamiliesTwoAndFourInDeviceNameOrder) {
    driver.addOtherAdapter(0, "\\Device\\Scsi\\atapi1");
    driver.addController(1, "\\Device\\Scsi\\KovRaid11"); // family 1: not ours
    driver.addController(2, kR2);
    driver.addController(3, "\\Device\\Scsi\\KovRaid4");  // no instance: family 0
    driver.addController(4, "\\Device\\Scsi\\kovraid41"); // the name is case-sensitive
    driver.addController(5, "\\Device\\Scsi\\KovRaid93"); // unknown family digit
    driver.addController(6, "\\Device\\Scsi\\KovRaid43");
    RaidInventory& inv = build();

    ASSERT_EQ(inv.controllerCount, 2);
    const ControllerRecord& r2 = inv.controllers[0];
    EXPECT_EQ(r2.family, 2);
    EXPECT_EQ(r2.instance, 0);
    EXPECT_EQ(r2.scsiPort, 2);
    EXPECT_EQ(recordText(r2.devicePath), "\\\\.\\Scsi2:");
    const ControllerRecord& r4 = inv.controllers[1];
    EXPECT_EQ(r4.family, 4);
    EXPECT_EQ(r4.instance, 2);
    EXPECT_EQ(r4.scsiPort, 6);
    EXPECT_EQ(recordText(r4.devicePath), "\\\\.\\Scsi6:");
    EXPECT_EQ(recordText(r4.physicalDrivePath), "\\\\.\\PhysicalDrive6");
    EXPECT_EQ(r4.controllerInfo, (std::array<std::uint32_t, 3>{0x11, 0x020A0000, 0x33}));
    EXPECT_EQ(inv.controllers[2].family, 0xFF); // records past the count stay unset

    // Comparing the full list of names pins the order and the end of the scan: each port is asked
    // for once, and nothing is asked for after Scsi6.
    std::vector<std::string> queried;
    for (const auto& call : io.calls()) {
        if (call.kind == test::CallKind::QueryDosDevice)
            queried.push_back(call.path);
    }
    EXPECT_EQ(queried, (std::vector<std::string>{
                           "Scsi0:", "Scsi1:", "Scsi2:", "Scsi3:", "Scsi4:", "Scsi5:", "Scsi6:"}));
}

TEST_F(Inventory, NoControllerLeavesTheCountAtZero) {
    driver.addOtherAdapter(0, "\\Device\\Scsi\\atapi1");
    // The count must be a real zero here, not the 0xFF filler that unset byte fields keep.
    EXPECT_EQ(build().controllerCount, 0);
}

// Construction leaves two kinds of field: flags, counts and handles that start at zero, and values
// such as capacity or port that keep the all-ones unset pattern until something fills them. The
// loops also cover the records that no adapter fills.
TEST_F(Inventory, ConstructionStartsFromUnsetAndClearsTheNamedFields) {
    // With no disk to find, the disk, array and port records still show what construction put
    // there.
    driver.addController(0, kR4); // no disks at all
    RaidInventory& inv = build();
    EXPECT_EQ(inv.selectedController, 0);
    EXPECT_EQ(inv.infoPage, nullptr);
    EXPECT_EQ(inv.infoPageOpen, 0);
    for (const ControllerRecord& c : inv.controllers) {
        EXPECT_EQ(c.selected, 0);
        EXPECT_EQ(c.handle, 0u);
        EXPECT_EQ(c.arrayCount, 0);
        EXPECT_EQ(c.singleDiskCount, 0);
        EXPECT_EQ(c.sataDiskCount, 0);
        for (const DiskRecord& d : c.disks) {
            // ORing the flags lets one comparison prove that none is set. A failure does not tell
            // which one was.
            EXPECT_EQ(d.present | d.isAtapi | d.hasConfig | d.configBootMark | d.mbrBootable |
                          d.configDirty | d.atSubportZero | d.sataCapsValid | d.lba48 | d.dmaActive,
                      0);
            EXPECT_EQ(d.deviceTreeItem, 0u);
            EXPECT_EQ(d.capacity, kUnset32);
            EXPECT_EQ(d.configLba, kUnset32);
            EXPECT_EQ(d.port, kUnset8);
            EXPECT_EQ(d.arrayIndex, kUnset8);
            EXPECT_EQ(d.udmaMode, kUnset8);
            EXPECT_EQ(d.ncq, kUnset8);
            // The text is filled with the unset pattern too, so an unused record does not hold an
            // empty string; check present before using the model.
            EXPECT_EQ(d.model[0], '\xFF');
        }
        for (const ArrayRecord& a : c.arrays) {
            EXPECT_EQ(a.exists | a.bootMarked | a.bootable | a.memberCount | a.presentMembers, 0);
            EXPECT_EQ(a.blockSize, 0u);
            EXPECT_EQ(a.arrayTreeItem, 0u);
            EXPECT_EQ(a.type, kUnset8);
            EXPECT_EQ(a.capacity, kUnset32);
            EXPECT_EQ(a.members[0].diskIndex, kUnset8);
        }
        for (const PortRecord& p : c.ports) {
            EXPECT_EQ(p.valid | p.pmAttached | p.NCQEnable | p.PartialEnable | p.ICCPartialEnable |
                          p.ICCPartialTimer | p.SlumberEnable | p.ICCSlumberEnable |
                          p.ICCSlumberTimer,
                      0);
            EXPECT_EQ(p.subportCount, kUnset8);
            EXPECT_EQ(p.ncqSupported, kUnset8);
            EXPECT_EQ(p.pmExtra, kUnset8);
        }
    }
    EXPECT_EQ(io.openHandleCount(), 0u);
}

// Family 2 probes drives 0 to 7 and family 4 drives 0 to 11. The cases take the last number that
// is found and the first one that is not.
TEST_F(Inventory, PhysicalDriveMappingProbesEightOrTwelveDrives) {
    struct Case {
        const char* target;
        int drive;
        const char* expected;
    };
    const Case cases[] = {
        {kR2, 7, "\\\\.\\PhysicalDrive7"},
        {kR2, 8, ""},
        {kR4, 11, "\\\\.\\PhysicalDrive11"},
        {kR4, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " drive " + std::to_string(c.drive));
        test::RecordingDeviceIo localIo;
        test::FakeDriver localDriver(localIo);
        FakeController& ctl = localDriver.addController(3, c.target);
        ctl.physicalDrives = {c.drive};
        ctl.disks[{0, 0}].identify = IdentifyBuilder().data();
        // Another adapter's drive comes first and must not match.
        localDriver.addController(5, "\\Device\\Scsi\\KovRaid42").physicalDrives = {1};
        // The inventory goes on using these services after construction, so the local I/O and
        // driver are declared before it and outlive it.
        PlatformServices local{localIo, boxes, clock, system, allocator};
        RaidInventory inv(local);
        EXPECT_EQ(recordText(inv.controllers[0].physicalDrivePath), c.expected);
        // Mapping can be repeated on a finished record, and its result agrees with the path: true
        // with a drive path, false when the path is empty.
        EXPECT_EQ(inv.mapPhysicalDrive(0), std::string(c.expected) != "");
        EXPECT_EQ(localIo.openHandleCount(), 0u);
        if (std::string(c.expected).empty()) {
            // No matched drive: no configuration and no boot sector can be read.
            const DiskRecord& d = inv.controllers[0].disks[0];
            // The disk is still present because IDENTIFY goes through the adapter's Scsi path and
            // does not need the drive path.
            EXPECT_EQ(d.present, 1);
            EXPECT_EQ(d.hasConfig, 0);
            EXPECT_EQ(d.mbrBootable, 0);
            EXPECT_TRUE(localIo.controls(IOCTL_SCSI_PASS_THROUGH_DIRECT).empty());
        }
    }
    // The probe opens for reading only.
    test::RecordingDeviceIo localIo;
    test::FakeDriver localDriver(localIo);
    localDriver.addController(0, kR2);
    PlatformServices local{localIo, boxes, clock, system, allocator};
    RaidInventory inv(local);
    for (const auto& open : localIo.opens()) {
        if (open.path.find("PhysicalDrive") != std::string::npos) {
            EXPECT_EQ(open.access, Access::Read);
        }
    }
}

TEST_F(Inventory, FamilyTwoScansFourPortsWithoutPortQueriesAndFourArrays) {
    FakeController& ctl = driver.addController(0, kR2);
    for (int p = 0; p < 4; ++p) {
        addDisk(ctl, p, 0);
        addDisk(ctl, p, 1); // never looked at on this family
    }
    RaidInventory& inv = build();
    const ControllerRecord& c = inv.controllers[0];
    // A disk's record index is port * 4 + subport. Only subport 0 is scanned on this family, so
    // records 0, 4, 8 and 12 are filled, and the disks added at subport 1 (records 1, 5, 9 and 13)
    // stay absent.
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ(c.disks[d].present, d % 4 == 0 ? 1 : 0) << d;
    EXPECT_EQ(c.singleDiskCount, 4);
    EXPECT_EQ(c.sataDiskCount, 4);
    EXPECT_TRUE(io.controls(IOCTL_SCSI_MINIPORT).size() > 0);
    std::set<int> arrayIndexes;
    for (const auto& call : io.controls(IOCTL_SCSI_MINIPORT)) {
        // The miniport request starts with an SRB_IO_CONTROL header, whose ControlCode follows the
        // 4-byte length, 8-byte signature and 4-byte timeout, hence byte 16. Byte 40 holds the
        // array number in an array query and the port number in a port command.
        const std::uint32_t code = loadLe32(&call.in[16]);
        EXPECT_NE(code, CTL_PORT_COMMAND);
        if (code == CTL_QUERY_ARRAY)
            arrayIndexes.insert(call.in[40]);
    }
    EXPECT_EQ(arrayIndexes, (std::set<int>{0, 1, 2, 3}));
    // With no port query on this family, the port record keeps the zero that construction gave it.
    EXPECT_EQ(c.ports[0].valid, 0);
}

// The disk at subport 0 decides for the whole port. Port 0 has one, so its disk at subport 2 is
// found as well; port 1 has none, so its disk at subport 1 (record 5) stays unseen.
TEST_F(Inventory, FamilyFourPortMultiplierAndPortRecords) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    addDisk(ctl, 0, 2, IdentifyBuilder().model("BEHIND PM"));
    ctl.ports[0] = makePortInfo(true, 4);
    ctl.ports[0].PartialEnable = 1;
    ctl.ports[0].ICCSlumberTimer = 9;
    // Port 1: a port multiplier whose subport-0 disk does not answer: skipped whole.
    addDisk(ctl, 1, 1);
    ctl.ports[1] = makePortInfo(true, 4);
    RaidInventory& inv = build();
    const ControllerRecord& c = inv.controllers[0];

    EXPECT_EQ(c.disks[0].present, 1);
    EXPECT_EQ(c.disks[0].atSubportZero, 1);
    EXPECT_EQ(c.disks[1].present, 0);
    EXPECT_EQ(c.disks[2].present, 1);
    EXPECT_EQ(c.disks[2].subport, 2);
    EXPECT_EQ(c.disks[2].atSubportZero, 0);
    EXPECT_EQ(recordText(c.disks[2].model), "BEHIND PM");
    EXPECT_EQ(c.disks[5].present, 0);
    EXPECT_EQ(c.singleDiskCount, 1); // only subport-0 disks count
    // Unlike singleDiskCount, this count includes the disk behind the port multiplier.
    EXPECT_EQ(c.sataDiskCount, 2);

    const PortRecord& p0 = c.ports[0];
    EXPECT_EQ(p0.valid, 1);
    EXPECT_EQ(p0.pmAttached, 1);
    EXPECT_EQ(p0.subportCount, 4);
    EXPECT_EQ(p0.pmExtra, 0x5A);
    EXPECT_EQ(p0.ncqSupported, 1);
    EXPECT_EQ(p0.NCQEnable, 1);
    EXPECT_EQ(p0.PartialEnable, 1);
    EXPECT_EQ(p0.ICCSlumberTimer, 9);
    EXPECT_EQ(c.ports[1].valid, 0);
    EXPECT_EQ(c.ports[1].pmAttached, 0);

    // Only the subport-0 disk has its configuration sector read.
    for (const auto& call : io.controls(IOCTL_SCSI_PASS_THROUGH_DIRECT)) {
        // The block address is big-endian in bytes 30 to 33, and byte 38 carries the subport.
        // Block 0 is the boot sector, so a nonzero address means a configuration read.
        const std::uint32_t lba = loadBe32(&call.in[30]);
        if (lba != 0) {
            EXPECT_EQ(call.in[38], 0) << "configuration read at subport " << int(call.in[38]);
        }
    }
    std::set<int> queriedPorts;
    for (const auto& call : io.controls(IOCTL_SCSI_MINIPORT)) {
        if (loadLe32(&call.in[16]) == CTL_PORT_COMMAND)
            queriedPorts.insert(call.in[40]);
    }
    // Port 1 is not even asked about its multiplier, and neither are the empty ports 2 and 3,
    // because no disk answers at their subport 0.
    EXPECT_EQ(queriedPorts, std::set<int>{0});
}

TEST_F(Inventory, PortWithoutMultiplierOrDisk) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    // The reply claims 7 subports but no multiplier. The record must then show 0 subports, not the
    // 7.
    ctl.ports[0] = makePortInfo(false, 7);
    ctl.ports[0].pmExtra = 0x77;
    RaidInventory& inv = build();
    PortRecord& port = inv.controllers[0].ports[0];
    EXPECT_EQ(port.valid, 1);
    EXPECT_EQ(port.subportCount, 0);
    EXPECT_EQ(port.pmExtra, kUnset8); // taken only with a port multiplier
    EXPECT_EQ(port.ncqSupported, 1);

    // The same reply for a port whose subport-0 disk is gone: not valid, nothing else taken.
    ctl.ports[0].ncqSupported = 0;
    inv.controllers[0].disks[0].present = 0;
    // The return value tells whether the request worked, not whether the port is usable: the
    // driver answers, so this is 0 while valid drops to 0.
    EXPECT_EQ(inv.queryPort(0, 0), 0);
    EXPECT_EQ(port.valid, 0);
    EXPECT_EQ(port.ncqSupported, 1);

    io.failControls(test::controlCodeIs(CTL_PORT_COMMAND));
    // Both flags are set by hand so that the failed request can be seen to clear them.
    port.pmAttached = 1;
    port.valid = 1;
    EXPECT_EQ(inv.queryPort(0, 0), 1);
    EXPECT_EQ(port.valid, 0);
    EXPECT_EQ(port.pmAttached, 0);
    EXPECT_EQ(inv.controllers[0].handle, 0u);
}

// An attempt opens the adapter anew, so the number of opens counts the attempts. The waits fall
// between attempts, with none after the last: three refused requests give two waits. An adapter
// that does not open is tried three times with no wait.
TEST_F(Inventory, IdentifyRetriesOnlyOnFamilyFourWithRetryOn) {
    struct Case {
        const char* name;
        const char* target;
        bool retry;
        int failures; // identify failures before success (-1: the adapter does not open)
        bool ok;
        int attempts;
        int sleeps;
    };
    const Case cases[] = {
        {"success at the third", kR4, true, 2, true, 3, 2},
        {"three failures", kR4, true, 5, false, 3, 2},
        {"invalid handle retries at once", kR4, true, -1, false, 3, 0},
        {"retry off", kR4, false, 1, false, 1, 0},
        {"family two", kR2, true, 1, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingDeviceIo localIo;
        test::FakeDriver localDriver(localIo);
        localDriver.addController(0, c.target).disks[{0, 0}].identify = IdentifyBuilder().data();
        test::FakeClock localClock;
        PlatformServices local{localIo, boxes, localClock, system, allocator};
        RaidInventory inv(local);
        // Construction has already opened the adapter. Those calls must go, or they would be
        // counted as attempts.
        localIo.clearCalls();
        if (c.failures < 0)
            localIo.failOpens(test::pathIs("\\\\.\\Scsi0:"));
        else
            localIo.failControls(test::controlCodeIs(CTL_IDENTIFY_DEVICE), c.failures);
        EXPECT_EQ(inv.identifyDiskRetry(0, 0, 0, c.retry), c.ok);
        int attempts = 0;
        for (const auto& open : localIo.opens())
            attempts += open.path == "\\\\.\\Scsi0:" ? 1 : 0;
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(localClock.sleeps().size(), static_cast<std::size_t>(c.sleeps));
        for (auto s : localClock.sleeps())
            EXPECT_EQ(s, std::chrono::milliseconds(500));
        // The disk was present after construction, so a 0 here shows that a failed identification
        // takes the flag back.
        EXPECT_EQ(inv.controllers[0].disks[0].present, c.ok ? 1 : 0);
    }
}

// Array queries return 0 for success, 1 for a refused request and 2 when the adapter does not
// open. Unlike IDENTIFY, they also wait after the last refused attempt, so three failures cost
// three waits, not two.
TEST_F(Inventory, ArrayQueryRetriesWhileTheRequestFails) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    ctl.arrays[0] = makeArrayInfo(kTypeJbod, 1000, {{0, 0}});
    RaidInventory& inv = build();
    ASSERT_EQ(inv.controllers[0].arrays[0].exists, 1);

    // Two refusals leave the third attempt to succeed, with one wait after each refusal.
    io.failControls(test::controlCodeIs(CTL_QUERY_ARRAY), 2);
    EXPECT_EQ(inv.queryArrayRetry(0, 0, true), 0);
    EXPECT_EQ(clock.sleeps().size(), 2u);

    clock.clearSleeps();
    io.failControls(test::controlCodeIs(CTL_QUERY_ARRAY));
    EXPECT_EQ(inv.queryArrayRetry(0, 0, true), 1);
    EXPECT_EQ(clock.sleeps().size(), 3u); // a wait after every failed attempt
    EXPECT_EQ(inv.controllers[0].arrays[0].exists, 0);
    io.clearFaults();

    clock.clearSleeps();
    io.failOpens(test::pathIs("\\\\.\\Scsi0:"));
    // Code 2 ends without any wait, since waiting is tied to a request that was sent and refused.
    EXPECT_EQ(inv.queryArrayRetry(0, 0, true), 2);
    EXPECT_EQ(clock.sleeps().size(), 0u);
    io.clearFaults();

    // A refresh with retry retries only array 0.
    io.failControls(test::controlCodeIs(CTL_QUERY_ARRAY));
    clock.clearSleeps();
    // The disk on port 0 answers at once and costs no wait. The empty ports 2 and 3 add none
    // either, so by the count below their identification is not retried.
    inv.refreshController(0, true);
    // Three waits for array 0, two for the IDENTIFY retries of the empty port 1.
    EXPECT_EQ(clock.sleeps().size(), 5u);
    EXPECT_EQ(inv.controllers[0].arrayCount, 0);
}

TEST_F(Inventory, MirrorRecordsMemberStatesAndBootability) {
    FakeController& ctl = driver.addController(0, kR4);
    FakeDisk& a = addDisk(ctl, 0, 0);
    FakeDisk& b = addDisk(ctl, 1, 0);
    configure(a, kTypeRaid1, 2);
    // Only this member carries the boot byte 0x80, and that is enough to set bootMarked on the
    // array.
    configure(b, kTypeRaid1, 2, 0, 0x80);
    markActive(a);
    // The capacity counts 512-byte sectors: 2097152 of them make 1 GB, so three times that shows
    // as 3.00 GB. The doubled spaces in the name shrink to single ones in the record.
    ArrayInfoRecord info =
        makeArrayInfo(kTypeRaid1, 2097152 * 3, {{0, 0}, {1, 0}}, "RAID 1  Set 0  ");
    info.setId = 0x30;
    // Slot 2 is used while slots 0 and 1 stay empty, so arrayCount must be 1, the number of
    // existing arrays, not the last index plus one.
    ctl.arrays[2] = info;
    RaidInventory& inv = build();
    const ControllerRecord& c = inv.controllers[0];
    const ArrayRecord& array = c.arrays[2];

    EXPECT_EQ(c.arrayCount, 1);
    EXPECT_EQ(array.exists, 1);
    EXPECT_EQ(array.type, kTypeRaid1);
    EXPECT_EQ(array.memberCount, 2);
    EXPECT_EQ(array.presentMembers, 2);
    EXPECT_EQ(array.slotPresent, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(array.members[0].diskIndex, 0);
    // Port 1, subport 0 is disk record 1 * 4 + 0 = 4.
    EXPECT_EQ(array.members[1].diskIndex, 4);
    EXPECT_EQ(array.setId, 0x30);
    EXPECT_EQ(recordText(array.capacityText), " 3.00 GB");
    EXPECT_EQ(recordText(array.name), "RAID 1 Set 0 ");
    EXPECT_EQ(array.bootable, 1);
    EXPECT_EQ(array.bootMarked, 1);
    EXPECT_EQ(array.nonSync, 0);
    EXPECT_EQ(c.disks[0].arrayIndex, 2);
    EXPECT_EQ(c.disks[4].arrayIndex, 2);
    EXPECT_EQ(c.disks[0].memberState, 0);
    EXPECT_EQ(c.disks[0].mbrBootable, 1);
    EXPECT_EQ(c.disks[4].mbrBootable, 0);
    // Both disks sit at subport 0 but belong to the array, so neither counts as a single disk.
    EXPECT_EQ(c.singleDiskCount, 0);
    EXPECT_EQ(array.raid5LogStart, kUnset32);

    // A member marked non-sync marks the array and every member.
    configure(b, kTypeRaid1, 2, 1);
    // The non-sync check works from the disk records, so the changed sector has to be read into
    // record 4 first.
    inv.readDiskConfig(0, 4);
    EXPECT_TRUE(inv.isArrayNonSync(0, 2));
    inv.refreshArray(0, 2, false);
    EXPECT_EQ(array.nonSync, 1);
    EXPECT_EQ(c.disks[0].memberState, 2);
    EXPECT_EQ(c.disks[4].memberState, 2);
    // The rewritten sector has boot byte 0, so no member carries the mark any more.
    EXPECT_EQ(array.bootMarked, 0);

    // Broken: type and member count from the first member's sector, states 1, not non-sync.
    ctl.arrays[2].broken = 1;
    // The driver's type and member count are made wrong on purpose, and the sector written below
    // says 3 members. The expected values can then come only from that sector, not from this reply
    // or the earlier count of 2.
    ctl.arrays[2].type = 9;
    ctl.arrays[2].memberCount = 9;
    ctl.arrays[2].members[1] = {};
    configure(a, kTypeRaid1, 3);
    inv.readDiskConfig(0, 0);
    inv.refreshArray(0, 2, false);
    EXPECT_EQ(array.type, kTypeRaid1);
    EXPECT_EQ(array.memberCount, 3);
    EXPECT_EQ(array.presentMembers, 1);
    EXPECT_EQ(array.nonSync, 0);
    EXPECT_EQ(c.disks[0].memberState, 1);
    EXPECT_EQ(c.disks[4].memberState, 2); // no longer listed: left as it was
    EXPECT_EQ(array.bootable, 1);         // a broken mirror boots from its first entry
}

// One disk per case has an active boot sector, so bootable being 1 means the inventory picked that
// very disk. A whole stripe uses its first entry and RAID 5 its second. A broken 0+1 array running
// as type 2 uses slot 0 when slots 0 and 1 are filled, and slot 2 when only slots 2 and 3 are.
TEST_F(Inventory, BootDiskChoice) {
    struct Case {
        const char* name;
        std::uint8_t type, runningType, broken;
        std::vector<std::pair<int, int>> slots; // port 0xFF: empty slot
        int activePort;                         // the disk whose sector 0 is active
        std::uint8_t bootable;
    };
    constexpr int E = 0xFF;
    const Case cases[] = {
        {"stripe: first entry", kTypeRaid0, 2, 0, {{0, 0}, {1, 0}}, 0, 1},
        {"stripe: not the second", kTypeRaid0, 2, 0, {{0, 0}, {1, 0}}, 1, 0},
        {"raid 5: second entry", kTypeRaid5, 5, 0, {{0, 0}, {1, 0}, {2, 0}}, 1, 1},
        {"raid 5: not the first", kTypeRaid5, 5, 0, {{0, 0}, {1, 0}, {2, 0}}, 0, 0},
        {"broken 0+1: slots 0 and 1", kTypeRaid01, 2, 1, {{0, 0}, {1, 0}, {E, E}, {3, 0}}, 0, 1},
        {"broken 0+1: slots 2 and 3 use the slot-2 disk",
         kTypeRaid01,
         2,
         1,
         {{E, E}, {E, E}, {2, 0}, {3, 0}},
         2,
         1},
        {"broken 0+1: slots 2 and 3, other disk",
         kTypeRaid01,
         2,
         1,
         {{E, E}, {E, E}, {2, 0}, {3, 0}},
         3,
         0},
        {"broken 0+1 running as 0+1", kTypeRaid01, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {E, E}}, 0, 0},
        {"broken stripe has none", kTypeRaid0, 2, 1, {{0, 0}, {E, E}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingDeviceIo localIo;
        test::FakeDriver localDriver(localIo);
        FakeController& ctl = localDriver.addController(0, kR2);
        // The four disks differ only in sector 0, so the choice of disk alone decides the result.
        for (int p = 0; p < 4; ++p) {
            FakeDisk& disk = ctl.disks[{p, 0}];
            disk.identify = IdentifyBuilder().data();
            configure(disk, c.type, 4);
            if (p == c.activePort)
                markActive(disk);
        }
        ArrayInfoRecord info = makeArrayInfo(c.type, 1000, c.slots);
        info.runningType = c.runningType;
        info.broken = c.broken;
        ctl.arrays[0] = info;
        PlatformServices local{localIo, boxes, clock, system, allocator};
        // The constructor does the reading, so the disks, sectors and array reply must be complete
        // before this line.
        RaidInventory inv(local);
        EXPECT_EQ(inv.controllers[0].arrays[0].bootable, c.bootable);
    }
}

TEST_F(Inventory, RaidFiveLogAreaAndNameReduction) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    // The name has 40 characters: 36 letters, two spaces and "XY". The walk ends after the second
    // space, which is why the result keeps one trailing space.
    ArrayInfoRecord info = makeArrayInfo(kTypeRaid5, 5000, {{0, 0}}, std::string(36, 'A') + "  XY");
    info.raid5LogStart = 4000u;
    info.raid5LogLength = 64u;
    ctl.arrays[0] = info;
    RaidInventory& inv = build();
    const ArrayRecord& a = inv.controllers[0].arrays[0];
    // The log fields are taken for a RAID 5 array; the mirror test shows them left unset for
    // another type.
    EXPECT_EQ(a.raid5LogStart, 4000u);
    EXPECT_EQ(a.raid5LogLength, 64u);
    // Thirty-eight characters are walked: the two inner spaces become one, "XY" is cut.
    EXPECT_EQ(recordText(a.name), std::string(36, 'A') + " ");
}

TEST_F(Inventory, MalformedMemberPositionsTouchNoRecordOutsideTheController) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    // Port 7, subport 3 would be disk record 31, but a controller has only 16.
    ctl.arrays[0] = makeArrayInfo(kTypeRaid1, 1000, {{7, 3}, {0, 0}});
    RaidInventory& inv = build();
    const ArrayRecord& a = inv.controllers[0].arrays[0];
    // A slot with an unusable position still counts as a present member; it only gets no disk
    // index. Code that walks the members must therefore check the index before using it.
    EXPECT_EQ(a.presentMembers, 2);
    EXPECT_EQ(a.members[0].diskIndex, kUnset8);
    EXPECT_EQ(a.members[1].diskIndex, 0);
    EXPECT_EQ(inv.controllers[0].disks[0].arrayIndex, 0);
    EXPECT_FALSE(inv.isArrayNonSync(0, 0));
    EXPECT_EQ(inv.controllers[1].family, kUnset8);
}

// An R2 driver writes only the port byte of a member position; a subport byte of 0xFF gives a
// position of 256 or more, which a byte would wrap onto a real record (port 1 / 0xFF → 3).
TEST_F(Inventory, MemberPositionsPastTheRecordsNameNoDisk) {
    FakeController& ctl = driver.addController(0, kR4);
    // The multiplier with four disks makes record 3 a real, present disk, so a wrapped position
    // would hit live data rather than an empty record.
    ctl.ports[0] = makePortInfo(true, 4);
    for (int s = 0; s < 4; ++s)
        addDisk(ctl, 0, s);
    addDisk(ctl, 1, 0);
    configure(ctl.disks[{0, 0}], kTypeRaid1, 2);
    configure(ctl.disks[{1, 0}], kTypeRaid1, 2);
    ctl.arrays[0] = makeArrayInfo(kTypeRaid1, 1000, {{0, 0}, {1, 0xFF}});
    RaidInventory& inv = build();
    ControllerRecord& c = inv.controllers[0];
    // The disk the wrap would land on, holding a non-sync mark from elsewhere.
    c.disks[3].configNonSync = 1;
    // Refreshes in these tests write states 0, 1 and 2, so a 7 that survives proves the record was
    // not touched.
    c.disks[3].memberState = 7;
    inv.refreshArray(0, 0, false);
    const ArrayRecord& a = c.arrays[0];
    EXPECT_EQ(a.presentMembers, 2);
    EXPECT_EQ(a.members[0].diskIndex, 0);
    EXPECT_EQ(a.members[1].diskIndex, kUnset8);
    EXPECT_EQ(a.nonSync, 0);
    EXPECT_FALSE(inv.isArrayNonSync(0, 0));
    EXPECT_EQ(c.disks[3].arrayIndex, kUnset8);
    EXPECT_EQ(c.disks[3].memberState, 7);
    EXPECT_EQ(c.disks[0].memberState, 0);
}

TEST_F(Inventory, FailuresLeaveTheRecordsAsSpecified) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0, IdentifyBuilder().model("FIRST"));
    ctl.arrays[0] = makeArrayInfo(kTypeJbod, 1000, {{0, 0}});
    ctl.info.reset(); // the controller information request is refused
    RaidInventory& inv = build();
    ControllerRecord& c = inv.controllers[0];
    EXPECT_EQ(c.controllerInfo, (std::array<std::uint32_t, 3>{0, 0, 0}));
    ASSERT_EQ(c.arrayCount, 1);

    // IDENTIFY now fails: only present drops; with no disk present the arrays are not
    // queried and arrayCount keeps its value.
    io.failControls(test::controlCodeIs(CTL_IDENTIFY_DEVICE));
    io.clearCalls();
    // Without retry a failed IDENTIFY is final for this refresh, but the model and capacity from
    // the last good one stay. Check present before relying on them.
    inv.refreshController(0, false);
    EXPECT_EQ(c.disks[0].present, 0);
    EXPECT_EQ(recordText(c.disks[0].model), "FIRST");
    EXPECT_EQ(c.disks[0].capacity, 1000000u);
    EXPECT_EQ(c.arrayCount, 1);
    EXPECT_EQ(c.arrays[0].setId, kUnset8);
    EXPECT_TRUE(io.controls(IOCTL_SCSI_PASS_THROUGH_DIRECT).empty());
    for (const auto& call : io.controls(IOCTL_SCSI_MINIPORT))
        EXPECT_NE(loadLe32(&call.in[16]), CTL_QUERY_ARRAY);
    // IDENTIFY has to work again, because arrays are queried only when some disk is present.
    io.clearFaults();

    // A failed array query marks the array as not existing.
    io.failControls(test::controlCodeIs(CTL_QUERY_ARRAY));
    inv.refreshController(0, false);
    EXPECT_EQ(c.disks[0].present, 1);
    EXPECT_EQ(c.arrays[0].exists, 0);
    // With a disk present the count is built anew, so it falls to 0 here, while the refresh
    // without disks kept it at 1.
    EXPECT_EQ(c.arrayCount, 0);
    EXPECT_EQ(io.openHandleCount(), 0u);
    EXPECT_EQ(c.handle, 0u);
}

TEST_F(Inventory, IdentificationClearsConfigDirtyAndKeepsSubportZeroMark) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    RaidInventory& inv = build();
    DiskRecord& d = inv.controllers[0].disks[0];
    // Set by hand, so the check below shows that a successful identification clears it.
    d.configDirty = 1;
    ASSERT_EQ(inv.identifyDisk(0, 0, 0), 0);
    EXPECT_EQ(d.configDirty, 0);
    EXPECT_EQ(d.atSubportZero, 1);
    // The subport is in range, so the request is sent and refused, which gives 1; an index out of
    // range would give 2.
    EXPECT_EQ(inv.identifyDisk(0, 0, 3), 1); // nothing at subport 3
    EXPECT_EQ(inv.controllers[0].disks[3].present, 0);
}

// A system whose answers can be changed between calls, so one inventory can serve the whole table
// of versions.
class LabelSystem final : public System {
public:
    OsVersion version;
    bool wow64 = false;
    OsVersion osVersion() override { return version; }
    bool isWow64Process() override { return wow64; }
};

// Two rows expect true: 5.1 (Windows XP) and 6.0 (Windows Vista), both outside WOW64. The last row
// repeats 5.1 under WOW64 and turns false.
TEST_F(Inventory, LabelBackgroundPredicate) {
    struct Case {
        std::uint32_t major, minor;
        bool wow64;
        bool expected;
    };
    const Case cases[] = {{5, 0, false, false}, {5, 1, false, true},  {5, 2, false, false},
                          {6, 0, false, true},  {10, 0, true, false}, {5, 1, true, false}};
    LabelSystem labelSystem;
    PlatformServices local{io, boxes, clock, labelSystem, allocator};
    RaidInventory inv(local);
    for (const Case& c : cases) {
        // The inventory already exists when the version changes, so the predicate must ask the
        // system at the time of the call rather than keep an answer from construction.
        labelSystem.version = {c.major, c.minor};
        labelSystem.wow64 = c.wow64;
        EXPECT_EQ(inv.useLabelBackground(), c.expected)
            << c.major << "." << c.minor << " wow64 " << c.wow64;
    }
}

TEST_F(Inventory, ApplyConfigurationRefreshesOrShowsTheCallersText) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    driver.addController(1, "\\Device\\Scsi\\KovRaid42");
    RaidInventory& inv = build();
    // A handle left open by a caller that sent a message itself is closed by the apply.
    inv.openController(1);
    ASSERT_NE(inv.controllers[1].handle, 0u);
    // The text is only for the failure box, so on success it never appears.
    EXPECT_TRUE(inv.applyConfiguration(0, "unused"));
    EXPECT_EQ(driver.refreshes, 1);
    // The apply was for controller 0, yet it also closes the handle of controller 1. A caller must
    // not count on its own open handle afterwards.
    EXPECT_EQ(inv.controllers[1].handle, 0u);
    EXPECT_EQ(io.openHandleCount(), 0u);
    EXPECT_EQ(boxes.count(), 0u);

    const std::string text =
        "Fail to refresh the device after creating.\nPlease restart windows to refresh it.";
    io.failControls(test::controlCodeIs(CTL_REFRESH_DEVICE));
    EXPECT_FALSE(inv.applyConfiguration(0, text));
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, "Raid");
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    // The handle is closed on the failure path as well.
    EXPECT_EQ(inv.controllers[0].handle, 0u);
}

TEST_F(Inventory, PortSettingsAndReenumerationRequests) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    addDisk(ctl, 1, 0);
    ctl.ports[1] = makePortInfo(true, 4);
    ctl.ports[1].SlumberEnable = 1;
    ctl.ports[1].ICCPartialTimer = 6;
    RaidInventory& inv = build();

    PortInfoRecord settings;
    // The values from here to the slumber timer run from 0 to 6 without a repeat, so two swapped
    // fields would show in the bytes sent.
    settings.NCQEnable = 0;
    settings.PartialEnable = 1;
    settings.ICCPartialEnable = 2;
    settings.ICCPartialTimer = 3;
    settings.SlumberEnable = 4;
    settings.ICCSlumberEnable = 5;
    settings.ICCSlumberTimer = 6;
    settings.subportCount = 3; // a caller's stray value is not sent
    io.clearCalls();
    EXPECT_EQ(inv.applyPortSettings(0, 0, settings), 0);
    auto controls = io.controls(IOCTL_SCSI_MINIPORT);
    ASSERT_EQ(controls.size(), 2u);
    // The port record takes 14 bytes from byte 64. Byte 0 is the command, byte 4 is NCQEnable, and
    // bytes 6 to 11 are the partial and slumber settings in the order assigned above. The fields
    // the request does not set go out as 0xFF.
    const std::vector<std::uint8_t> apply(controls[0].in.begin() + 64, controls[0].in.begin() + 78);
    EXPECT_EQ(apply,
              (std::vector<std::uint8_t>{1, 0xFF, 0xFF, 0xFF, 0, 0xFF, 1, 2, 3, 4, 5, 6, 0xFF, 0}));
    EXPECT_EQ(controls[0].in[40], 0);
    EXPECT_EQ(controls[1].in[64], PORT_QUERY); // the port record then shows the driver's view
    EXPECT_EQ(inv.controllers[0].ports[0].PartialEnable, 1);
    EXPECT_EQ(inv.controllers[0].ports[0].NCQEnable, 0);

    io.failControls(test::controlCodeIs(CTL_PORT_COMMAND), 1);
    settings.PartialEnable = 0;
    EXPECT_EQ(inv.applyPortSettings(0, 0, settings), 1);
    // The refused request asked for 0, but the record keeps the 1 that is still in force.
    EXPECT_EQ(inv.controllers[0].ports[0].PartialEnable, 1);

    io.clearCalls();
    EXPECT_TRUE(inv.reenumeratePort(0, 1));
    controls = io.controls(IOCTL_SCSI_MINIPORT);
    ASSERT_EQ(controls.size(), 1u);
    const std::vector<std::uint8_t> reenumerate(controls[0].in.begin() + 64,
                                                controls[0].in.begin() + 78);
    // Re-enumeration sends the same command with the port's current settings, here partial timer 6
    // and slumber enable 1, so they are not lost. The last byte, 1 instead of 0, tells it apart
    // from a plain settings change.
    EXPECT_EQ(reenumerate,
              (std::vector<std::uint8_t>{1, 0xFF, 0xFF, 0xFF, 1, 0xFF, 0, 0, 6, 1, 0, 0, 0xFF, 1}));
    EXPECT_EQ(controls[0].in[40], 1);
    EXPECT_EQ(boxes.count(), 0u);

    io.failControls(test::controlCodeIs(CTL_PORT_COMMAND));
    // A refusal shows a fixed text, unlike applyConfiguration, where the caller supplies it.
    EXPECT_FALSE(inv.reenumeratePort(0, 1));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0],
              "Fail to refresh the port multiplier.\nPlease restart windows to refresh it.");
    EXPECT_EQ(boxes.shown()[0].caption, "Raid");
    EXPECT_EQ(io.openHandleCount(), 0u);
}

// Code 2 covers a bad index as well as an adapter that does not open. Ports and subports run from
// 0 to 3, arrays and disk records from 0 to 15, and controllers up to the number found, even
// though more records exist.
TEST_F(Inventory, OutOfRangeIndexesAreRefusedWithoutARequest) {
    FakeController& ctl = driver.addController(0, kR4);
    addDisk(ctl, 0, 0);
    RaidInventory& inv = build();
    io.clearCalls();
    EXPECT_EQ(inv.identifyDisk(1, 0, 0), 2); // no second controller
    EXPECT_EQ(inv.identifyDisk(0, 4, 0), 2);
    EXPECT_EQ(inv.queryArray(0, 16), 2);
    EXPECT_EQ(inv.queryPort(0, -1), 2);
    EXPECT_FALSE(inv.isBootSectorActive(0, 0, 4));
    // These two calls return nothing to check, so the empty call list at the end is the proof that
    // they stopped early.
    inv.readDiskConfig(0, 16);
    inv.refreshArray(3, 0, false);
    EXPECT_TRUE(io.calls().empty());
}

} // namespace
} // namespace kov
