// RaidInventory against the in-process emulated machine: what discovery and a refresh make of
// real presets, of injected driver faults and of configuration sectors written by the library.
#include "emulator/MachineConfig.h"
#include "library/ConfigSectorCodec.h"
#include "library/DriverMessages.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace kov {
namespace {

using emu::DiskAddress;
using emu::DriverRequest;
using emu::RequestFault;

// Holds one emulated machine and the inventory built on it. Members are destroyed in reverse
// order, so the inventory goes before the services and the machine it works with; keep that order
// when adding members.
class EmulatedInventory : public ::testing::Test {
protected:
    // The RaidInventory constructor runs the discovery, so the records are filled when this
    // returns. Anything that should influence discovery has to be set on the machine earlier,
    // which is why InjectedDriverFaults does not use this method.
    RaidInventory& build(const std::string& preset) {
        machine = std::make_unique<test::EmulatedMachine>(preset);
        // The method returns a reference and has none to give without a machine, so it throws to
        // end the test.
        if (!machine->ok())
            throw std::runtime_error("no machine"); // ADD_FAILURE was reported already
        services = std::make_unique<PlatformServices>(
            PlatformServices{machine->io(), boxes, clock, system, allocator});
        inventory = std::make_unique<RaidInventory>(*services);
        return *inventory;
    }
    RaidInventory& rebuild() {
        inventory.reset();
        inventory = std::make_unique<RaidInventory>(*services);
        return *inventory;
    }
    std::size_t openHandles() {
        return static_cast<InProcessDeviceIo&>(machine->io()).openHandleCount();
    }
    const emu::ControllerStatus& statusOf(int slot) {
        // Keeps the snapshot in a member so that the returned reference stays valid. The next call
        // overwrites it, so do not hold a result across calls.
        status = machine->machine().status();
        for (const auto& c : status.controllers) {
            if (c.slot == slot)
                return c;
        }
        throw std::runtime_error("no controller at slot " + std::to_string(slot));
    }
    // Every present disk of the machine's controller at `slot` against controller record i.
    void expectDisksMatch(int i, int slot) {
        const ControllerRecord& c = inventory->controllers[i];
        for (const emu::DiskStatus& d : statusOf(slot).disks) {
            SCOPED_TRACE("disk " + std::to_string(d.address.port) + "." +
                         std::to_string(d.address.subport));
            const DiskRecord& r = c.disks[diskIndexOf(d.address.port, d.address.subport)];
            // For an empty position only the present flag is compared; the other fields carry no
            // promise.
            if (!d.present) {
                EXPECT_EQ(r.present, 0);
                continue;
            }
            EXPECT_EQ(r.present, 1);
            EXPECT_EQ(r.port, d.address.port);
            EXPECT_EQ(r.subport, d.address.subport);
            EXPECT_EQ(r.isAtapi, d.atapi ? 1 : 0);
            EXPECT_EQ(recordText(r.model), d.model);
            // An ATAPI device gets no serial, capacity or configuration sector, so there is
            // nothing to compare.
            if (!d.atapi) {
                EXPECT_EQ(recordText(r.serial), d.serial);
                EXPECT_EQ(r.capacity, d.userCapacity);
                EXPECT_EQ(r.configLba, d.userCapacity - 16);
                EXPECT_EQ(r.hasConfig, d.hasConfigSector ? 1 : 0);
            }
        }
    }

    std::unique_ptr<test::EmulatedMachine> machine;
    ScriptedMessageBox boxes;
    test::FakeClock clock;
    HostSystem system;
    test::FailingAllocator allocator;
    std::unique_ptr<PlatformServices> services;
    std::unique_ptr<RaidInventory> inventory;
    emu::MachineStatus status;
};

TEST_F(EmulatedInventory, R2MachineHasDisksAtEveryFourthIndexOnly) {
    RaidInventory& inv = build("r2");
    ASSERT_EQ(inv.controllerCount, 1);
    const ControllerRecord& c = inv.controllers[0];
    EXPECT_EQ(c.family, 2);
    EXPECT_EQ(c.instance, 0);
    EXPECT_EQ(c.scsiPort, 0);
    EXPECT_EQ(recordText(c.devicePath), "\\\\.\\Scsi0:");
    EXPECT_NE(recordText(c.physicalDrivePath), "");
    EXPECT_EQ(c.controllerInfo[1], 0x020A0000u);
    // Disk indices are port * 4 + subport. Without port multipliers the four ports use subport 0
    // only, which gives 0, 4, 8 and 12.
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ(c.disks[d].present, d % 4 == 0 ? 1 : 0) << d;
    expectDisksMatch(0, 0);
    EXPECT_EQ(c.singleDiskCount, 4);
    EXPECT_EQ(c.sataDiskCount, 4);
    EXPECT_EQ(c.arrayCount, 0);
    EXPECT_EQ(c.ports[0].valid, 0); // no port query on this family
    // Discovery must leave the adapter closed: no handle is open in the machine, and each record,
    // used or not, holds 0.
    EXPECT_EQ(openHandles(), 0u);
    for (const ControllerRecord& rec : inv.controllers)
        EXPECT_EQ(rec.handle, 0u);
}

TEST_F(EmulatedInventory, R4MachineWithPortMultiplier) {
    RaidInventory& inv = build("r4");
    ASSERT_EQ(inv.controllerCount, 1);
    const ControllerRecord& c = inv.controllers[0];
    EXPECT_EQ(c.family, 4);
    // Indices 0 to 3 are the four subports behind the multiplier on port 0, and index 4 is subport
    // 0 of port 1.
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ(c.disks[d].present, d <= 4 ? 1 : 0) << d;
    expectDisksMatch(0, 0);
    EXPECT_EQ(c.disks[0].atSubportZero, 1);
    EXPECT_EQ(c.disks[1].atSubportZero, 0);
    // Five disks are present, but only those at indices 0 and 4 sit at subport 0.
    EXPECT_EQ(c.singleDiskCount, 2); // subport-0 disks only
    EXPECT_EQ(c.sataDiskCount, 5);
    const PortRecord& pm = c.ports[0];
    EXPECT_EQ(pm.valid, 1);
    EXPECT_EQ(pm.pmAttached, 1);
    EXPECT_EQ(pm.subportCount, 4);
    EXPECT_EQ(pm.pmExtra, 1);
    const PortRecord& plain = c.ports[1];
    EXPECT_EQ(plain.valid, 1);
    EXPECT_EQ(plain.pmAttached, 0);
    EXPECT_EQ(plain.subportCount, 0);
    // This field is filled only for a port with a multiplier; elsewhere it keeps the unset value.
    EXPECT_EQ(plain.pmExtra, kUnset8);
    EXPECT_EQ(c.ports[2].valid, 0);
    EXPECT_EQ(openHandles(), 0u);
}

TEST_F(EmulatedInventory, MixedMachineSkipsOtherAdaptersAndKeepsNameOrder) {
    RaidInventory& inv = build("mixed");
    ASSERT_EQ(inv.controllerCount, 2);
    // Records are packed, so the index is not the slot: slots 2 and 3 land in records 0 and 1.
    // That is why expectDisksMatch takes both numbers.
    EXPECT_EQ(inv.controllers[0].scsiPort, 2);
    EXPECT_EQ(inv.controllers[0].family, 4);
    EXPECT_EQ(inv.controllers[1].scsiPort, 3);
    EXPECT_EQ(inv.controllers[1].family, 2);
    EXPECT_EQ(inv.controllers[1].instance, 1);
    expectDisksMatch(0, 2);
    expectDisksMatch(1, 3);
    // The optical drive behind the port multiplier is no single disk.
    const ControllerRecord& r4 = inv.controllers[0];
    int atapi = 0;
    // Checks present first, because isAtapi means nothing in an empty record.
    for (const DiskRecord& d : r4.disks)
        atapi += d.present && d.isAtapi ? 1 : 0;
    EXPECT_EQ(atapi, 2);
    EXPECT_EQ(r4.singleDiskCount, 2);
    // Each controller reaches its disks through its own physical drive.
    EXPECT_NE(recordText(inv.controllers[0].physicalDrivePath),
              recordText(inv.controllers[1].physicalDrivePath));
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(recordText(inv.controllers[i].physicalDrivePath), "") << i;
}

TEST_F(EmulatedInventory, DefaultMachine) {
    RaidInventory& inv = build("default");
    ASSERT_EQ(inv.controllerCount, 2);
    expectDisksMatch(0, 1);
    expectDisksMatch(1, 2);
    // Index 12 is port 3, subport 0.
    const DiskRecord& old = inv.controllers[0].disks[12]; // no 48-bit addressing, no SATA words
    EXPECT_EQ(old.lba48, 0);
    EXPECT_EQ(old.sataCapsValid, 0);
    EXPECT_EQ(old.ataVersion, 6);
    EXPECT_EQ(inv.controllers[0].sataDiskCount, 3);
}

TEST_F(EmulatedInventory, AMirrorWrittenByTheLibraryIsAssembledByTheDriver) {
    RaidInventory& inv = build("r2-small");
    const ControllerRecord& c = inv.controllers[0];
    const std::uint8_t ports[] = {0, 2};
    const std::uint32_t capacity = std::min(c.disks[0].configLba, c.disks[8].configLba);
    for (std::uint8_t port : ports) {
        ConfigSectorFields fields;
        fields.descriptor = composeDescriptor(kTypeRaid1, ports);
        fields.created = 1700000000;
        fields.name = "Mirror  Set";
        fields.memberPort = static_cast<std::uint8_t>(port + 1);
        fields.setId = 0x30;
        fields.capacity = capacity;
        ASSERT_TRUE(
            inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(diskIndexOf(port, 0))}),
                                  0, diskIndexOf(port, 0), composeConfigSector(fields)));
        inv.readDiskConfig(0, diskIndexOf(port, 0));
        EXPECT_EQ(c.disks[diskIndexOf(port, 0)].hasConfig, 1);
    }
    ASSERT_TRUE(inv.applyConfiguration(0, "refresh failed"));
    EXPECT_EQ(boxes.count(), 0u);
    inv.refreshController(0, false);

    EXPECT_EQ(c.arrayCount, 1);
    const ArrayRecord& a = c.arrays[0];
    EXPECT_EQ(a.exists, 1);
    EXPECT_EQ(a.type, kTypeRaid1);
    EXPECT_EQ(a.memberCount, 2);
    EXPECT_EQ(a.presentMembers, 2);
    EXPECT_EQ(a.members[0].diskIndex, 0);
    EXPECT_EQ(a.members[1].diskIndex, 8);
    EXPECT_EQ(a.setId, 0x30);
    EXPECT_EQ(a.broken, 0);
    EXPECT_EQ(c.disks[0].arrayIndex, 0);
    EXPECT_EQ(c.disks[8].arrayIndex, 0);
    EXPECT_EQ(c.singleDiskCount, 2);
    EXPECT_EQ(openHandles(), 0u);

    // Compare with what the driver answers itself.
    const auto& arrays = statusOf(0).arrays;
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(a.capacity, std::uint32_t{arrays[0].info.capacity});
    std::array<char, 41> name{};
    std::copy(arrays[0].info.name.begin(), arrays[0].info.name.end(), name.begin());
    std::array<char, 40> reduced{};
    reduceSpaces(name.data(), 38, reduced.data());
    EXPECT_EQ(recordText(a.name), recordText(reduced));

    // A member marked non-sync makes the array non-sync after a re-read.
    ConfigSectorFields marked;
    marked.descriptor = composeDescriptor(kTypeRaid1, ports);
    marked.created = 1700000000;
    marked.memberPort = 3;
    marked.setId = 0x30;
    marked.capacity = capacity;
    marked.nonSync = 1;
    ASSERT_TRUE(inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(8)}), 0, 8,
                                      composeConfigSector(marked)));
    inv.readDiskConfig(0, 8);
    inv.refreshArray(0, 0, false);
    EXPECT_EQ(a.nonSync, 1);
    EXPECT_EQ(c.disks[0].memberState, 2);
}

TEST_F(EmulatedInventory, RefreshWindowKeepsTheAdapterClosed) {
    RaidInventory& inv = build("r2-small");
    EXPECT_EQ(inv.controllers[0].reloadPending, 0);
    machine->useManualRefresh();
    ASSERT_TRUE(inv.applyConfiguration(0, "unused"));
    EXPECT_EQ(inv.controllers[0].reloadPending, 1); // until the records are read again
    inv.openController(0);
    EXPECT_EQ(inv.controllers[0].handle, kInvalidHandle);
    inv.controllers[0].handle = 0;
    EXPECT_EQ(inv.identifyDisk(0, 0, 0), kCtlInvalidHandle);
    machine->completeRefreshes();
    EXPECT_EQ(inv.identifyDisk(0, 0, 0), kCtlSuccess);
    inv.refreshController(0, false);
    EXPECT_EQ(inv.controllers[0].reloadPending, 0);

    // A refused refresh leaves the records as the driver holds them.
    machine->machine().failRequest({DriverRequest::RefreshDevice, -1, -1, -1, 1});
    EXPECT_FALSE(inv.applyConfiguration(0, "refused"));
    EXPECT_EQ(inv.controllers[0].reloadPending, 0);
}

TEST_F(EmulatedInventory, InjectedDriverFaults) {
    struct Case {
        const char* name;
        RequestFault fault;
        // A plain function pointer is enough, since the lambdas below capture nothing. Each check
        // gets the only controller record of a freshly built inventory.
        void (*check)(const ControllerRecord&);
    };
    const Case cases[] = {
        {"identify of one disk fails",
         {DriverRequest::IdentifyDevice, -1, 1, 0},
         [](const ControllerRecord& c) {
             // The fault names port 1, subport 0, which is disk index 4. The disk on port 0 must
             // not be affected.
             EXPECT_EQ(c.disks[4].present, 0);
             EXPECT_EQ(c.disks[0].present, 1);
             EXPECT_EQ(c.ports[1].valid, 0); // the port is skipped: no port query
             EXPECT_EQ(c.singleDiskCount, 1);
         }},
        {"controller information refused",
         {DriverRequest::QueryController},
         [](const ControllerRecord& c) {
             // The refused query leaves zeros here, not the unset pattern, and does not stop the
             // controller from being listed.
             EXPECT_EQ(c.controllerInfo, (std::array<std::uint32_t, 3>{0, 0, 0}));
         }},
        {"port query fails",
         {DriverRequest::PortCommand},
         [](const ControllerRecord& c) {
             // A failed query still writes pmAttached as 0, so the port is handled as one without
             // a multiplier.
             EXPECT_EQ(c.ports[0].valid, 0);
             EXPECT_EQ(c.ports[0].pmAttached, 0);
             EXPECT_EQ(c.disks[0].present, 1);
             EXPECT_EQ(c.disks[1].present, 0); // without the multiplier only subport 0
         }},
        {"no physical drive answers its address",
         {DriverRequest::GetAddress},
         [](const ControllerRecord& c) {
             EXPECT_EQ(recordText(c.physicalDrivePath), "");
             // Disks are identified through the adapter, so they are found without a physical
             // drive. Sector reads do need one, so the configuration type stays unset.
             EXPECT_EQ(c.disks[0].present, 1);
             EXPECT_EQ(c.disks[0].configType, kUnset8);
         }},
        {"physical drives do not open",
         {DriverRequest::OpenPhysicalDrive},
         [](const ControllerRecord& c) {
             EXPECT_EQ(recordText(c.physicalDrivePath), "");
         }},
        {"sector reads fail",
         {DriverRequest::VendorRead},
         [](const ControllerRecord& c) {
             EXPECT_EQ(c.disks[0].present, 1);
             // hasConfig is written as 0 while configType stays unset: a failed read counts as no
             // configuration, and the disk is still a single disk.
             EXPECT_EQ(c.disks[0].hasConfig, 0);
             EXPECT_EQ(c.disks[0].configType, kUnset8);
             EXPECT_EQ(c.singleDiskCount, 2);
         }},
        {"array queries fail",
         {DriverRequest::QueryArray},
         [](const ControllerRecord& c) {
             EXPECT_EQ(c.arrayCount, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine = std::make_unique<test::EmulatedMachine>("r4-small");
        ASSERT_TRUE(machine->ok());
        // The fault has to be in place before the inventory is constructed, because discovery
        // sends the requests it should hit.
        machine->machine().failRequest(c.fault);
        services = std::make_unique<PlatformServices>(
            PlatformServices{machine->io(), boxes, clock, system, allocator});
        // A local inventory is destroyed at the end of each pass, before the next pass replaces
        // the services and the machine under it.
        RaidInventory inv(*services);
        ASSERT_EQ(inv.controllerCount, 1);
        c.check(inv.controllers[0]);
        // Checked for every case, so each failing path must also close what it opened.
        EXPECT_EQ(openHandles(), 0u);
    }
}

TEST_F(EmulatedInventory, UnreadableConfigurationSectorCountsAsNone) {
    RaidInventory& inv = build("r2-small");
    const std::uint32_t lba = inv.controllers[0].disks[4].configLba;
    emu::DiskFault fault;
    fault.disk = DiskAddress{0, 1, 0};
    fault.kind = emu::IoKind::Read;
    fault.firstLba = lba;
    machine->machine().addDiskFault(fault);
    ConfigSectorFields fields;
    fields.descriptor = composeDescriptor(kTypeJbod, std::vector<std::uint8_t>{1});
    fields.capacity = 1000;
    ASSERT_TRUE(inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(4)}), 0, 4,
                                      composeConfigSector(fields)));
    inv.readDiskConfig(0, 4);
    EXPECT_EQ(inv.controllers[0].disks[4].hasConfig, 0);
    machine->machine().clearDiskFaults();
    inv.readDiskConfig(0, 4);
    EXPECT_EQ(inv.controllers[0].disks[4].hasConfig, 1);
}

TEST_F(EmulatedInventory, IdentifyRetriesWaitWithoutSleeping) {
    RaidInventory& inv = build("r4-small");
    // The last value lets the fault hit two requests. The third attempt succeeds, which makes one
    // wait after each failure and two sleeps in total. The fake clock only records them.
    machine->machine().failRequest({DriverRequest::IdentifyDevice, -1, 1, 0, 2});
    EXPECT_TRUE(inv.identifyDiskRetry(0, 1, 0, true));
    EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST_F(EmulatedInventory, PortSettingsReachTheDriver) {
    RaidInventory& inv = build("r4-small");
    PortInfoRecord settings;
    settings.NCQEnable = 0;
    settings.SlumberEnable = 1;
    settings.ICCSlumberTimer = 7;
    EXPECT_EQ(inv.applyPortSettings(0, 1, settings), 0);
    const PortRecord& port = inv.controllers[0].ports[1];
    EXPECT_EQ(port.NCQEnable, 0);
    EXPECT_EQ(port.SlumberEnable, 1);
    EXPECT_EQ(port.ICCSlumberTimer, 7);
    EXPECT_TRUE(inv.reenumeratePort(0, 0));
    EXPECT_EQ(inv.controllers[0].reloadPending, 1); // the driver enumerates the port again
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(openHandles(), 0u);
}

// Real drives' IDENTIFY blocks served by the emulated driver.
TEST_F(EmulatedInventory, RealIdentifyDataThroughTheDriver) {
    const char* root = std::getenv("KOV_TESTDATA");
    const std::filesystem::path dir =
        std::filesystem::path(root ? root : "../shared/testdata") / "identify";
    const auto maxtor = dir / "Maxtor_96147H8--BAC51KJ0.bin";
    const auto samsung = dir / "SAMSUNG_HD501LJ--CR100-12.bin";
    if (!std::filesystem::exists(maxtor) || !std::filesystem::exists(samsung))
        GTEST_SKIP() << "no IDENTIFY data at " << dir;
    emu::MachineConfig config;
    emu::ControllerConfig r2;
    r2.slot = 0;
    r2.family = 2;
    r2.ports.resize(4);
    emu::DiskConfig a;
    // An absolute path stays valid wherever the emulator resolves the paths of its configuration.
    a.identify = std::filesystem::absolute(maxtor).string();
    a.image = "maxtor.img"; // sparse
    emu::DiskConfig b;
    b.identify = std::filesystem::absolute(samsung).string();
    b.image = "samsung.img";
    // Ports 0 and 2 become disk indices 0 and 8; the two ports left empty show that the drives
    // keep their places.
    r2.ports[0].disk = a;
    r2.ports[2].disk = b;
    config.controllers.push_back(r2);
    // build accepts the text of a configuration as well as the name of a preset.
    RaidInventory& inv = build(emu::writeMachineConfig(config));
    const ControllerRecord& c = inv.controllers[0];
    EXPECT_EQ(recordText(c.disks[0].model), "Maxtor 96147H8");
    EXPECT_EQ(c.disks[0].lba48, 0);
    EXPECT_EQ(recordText(c.disks[8].model), "SAMSUNG HD501LJ");
    EXPECT_EQ(c.disks[8].lba48, 1);
    // Six characters fill the "%6.2f" field, so this text has no leading space.
    EXPECT_EQ(recordText(c.disks[8].capacityText), "465.76 GB");
    for (const emu::DiskStatus& d : statusOf(0).disks) {
        if (d.present) {
            // Compares with the capacity the emulator itself reports, for the 28-bit and the
            // 48-bit drive alike.
            EXPECT_EQ(c.disks[diskIndexOf(d.address.port, 0)].capacity, d.userCapacity);
        }
    }
}

} // namespace
} // namespace kov
