/*
 * Tests the controls that change an emulated machine from outside: refresh timing, plugging and
 * pulling disks, injected faults, disk images and the parsing of machine descriptions. A test
 * usually makes a change through m.machine(), then looks at the effect through driver requests,
 * through status(), or by reading sectors directly. The array tests first call define, which
 * writes a configuration sector to the members and restarts the machine, and later read the marks
 * back with nonSyncByte. Both helpers rely on the sector counts in kCaps matching the r2-small
 * machine.
 */
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kov::test {
namespace {

// Disk sizes in sectors, indexed by port. The configuration sector lies 16 sectors before the end,
// so port 1 with 5000 sectors has it at 4984.
constexpr std::uint32_t kCaps[] = {4000, 5000, 6000, 7000};

// Makes an array out of the given ports. Their order is the member order, so {0, 2, 1, 3} puts
// port 2 in slot 1. The members share one set number, type << 4, and differ only in their own
// port. The restart comes after the last sector is written. A failed ASSERT here leaves only this
// helper, before the restart, and the calling test goes on.
void define(EmulatedMachine& m, std::uint8_t type, const std::vector<int>& ports,
            std::uint32_t block) {
    for (int p : ports) {
        std::array<std::uint8_t, 512> raw{};
        writeRecord(std::span(raw), 0,
                    configSector(type, ports, p, block, static_cast<std::uint8_t>(type << 4)));
        ASSERT_TRUE(m.machine().writeDisk({0, p, 0}, kCaps[p] - 16, raw));
    }
    m.machine().restart();
}

// Reads the out-of-sync mark, byte 62 of the configuration sector, straight from the disk. This
// also works for a disk that has been pulled, which the mirror test uses.
std::uint8_t nonSyncByte(EmulatedMachine& m, int port) {
    std::array<std::uint8_t, 512> raw{};
    EXPECT_TRUE(m.machine().readDisk({0, port, 0}, kCaps[port] - 16, raw));
    return raw[62];
}

// Returns whether the request was accepted. In manual or timed mode the refresh is still pending
// at that point.
bool refreshDevice(EmulatedMachine& m) {
    auto buf = controlMessage(CTL_REFRESH_DEVICE);
    std::uint32_t returned = 0;
    return sendControl(m.io(), 0, buf, 560, returned);
}

TEST(RefreshWindow, AdapterStaysClosedUntilTheSectorsAreReread) {
    EmulatedMachine m("r2-small");
    m.useManualRefresh();
    ASSERT_TRUE(refreshDevice(m));
    EXPECT_TRUE(m.machine().refreshPending(0));
    EXPECT_EQ(m.io().open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    // The second attempt checks that a failed open does not itself end the refresh.
    EXPECT_EQ(m.io().open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    m.completeRefreshes();
    const DeviceHandle h = m.io().open("\\\\.\\Scsi0:", Access::ReadWrite);
    EXPECT_NE(h, kInvalidHandle);
    m.io().close(h);
}

TEST(RefreshWindow, TimedModeFollowsTheInjectedClock) {
    // Time stands still until the test moves t, so the result does not depend on how fast the test
    // runs. The clock is declared before the machine and therefore outlives it.
    struct FakeClock : emu::MonotonicClock {
        std::chrono::steady_clock::time_point t{};
        std::chrono::steady_clock::time_point now() override { return t; }
    } clock;
    EmulatedMachine m("r2-small");
    m.machine().setClock(&clock);
    m.machine().setRefreshDuration(std::chrono::milliseconds(1500));
    m.machine().setRefreshMode(emu::RefreshMode::Timed);
    ASSERT_TRUE(refreshDevice(m));
    // The window lasts 1500 ms. At 1499 ms the adapter is still closed, and one more millisecond
    // opens it.
    clock.t += std::chrono::milliseconds(1499);
    EXPECT_EQ(m.io().open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    clock.t += std::chrono::milliseconds(1);
    const DeviceHandle h = m.io().open("\\\\.\\Scsi0:", Access::ReadWrite);
    EXPECT_NE(h, kInvalidHandle);
    m.io().close(h);
    m.machine().setClock(nullptr);
}

TEST(HotPlug, PulledMirrorMemberLeavesTheOtherMarkedNonSync) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid1, {0, 1}, 0);
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false));
    // The mark goes on the member that stays, since the pulled disk can no longer be updated. Its
    // own byte remains 0.
    EXPECT_EQ(nonSyncByte(m, 0), 1);
    EXPECT_EQ(nonSyncByte(m, 1), 0);
    ASSERT_TRUE(m.machine().plug({0, 1, 0}));
    const auto st = m.machine().status();
    ASSERT_EQ(st.controllers[0].arrays.size(), 1u);
    EXPECT_EQ(st.controllers[0].arrays[0].info.broken, 0);
    // A bit mask by member slot. The value 1 is bit 0, the member that stayed in and carries the
    // mark.
    EXPECT_EQ(st.controllers[0].arrays[0].nonSyncMembers, 1u);
}

TEST(HotPlug, ABlankDiskInAPulledMembersPlaceLeavesTheArrayBroken) {
    EmulatedMachine m("r2-small");
    define(m, kTypeRaid1, {0, 1}, 0);
    // Puts data on the disk first, so that the zeros found later show that a blank disk took its
    // place.
    ASSERT_TRUE(m.machine().fillDisk({0, 1, 0}, 4));
    EXPECT_FALSE(m.machine().plug({0, 1, 0}, true)) << "still plugged in";
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false));
    ASSERT_TRUE(m.machine().plug({0, 1, 0}, true));
    std::vector<std::uint8_t> sector(512), zero(512);
    // Samples the start, the middle and sector 4984, where the configuration sector was. Without
    // that sector the new disk is not recognised as a member, and the array stays broken.
    for (std::uint32_t lba : {0u, 2000u, 4984u}) {
        ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, lba, sector));
        EXPECT_EQ(sector, zero) << lba;
    }
    const auto st = m.machine().status();
    ASSERT_EQ(st.controllers[0].arrays.size(), 1u);
    EXPECT_NE(st.controllers[0].arrays[0].info.broken, 0);
}

TEST(HotPlug, PulledRaid01MemberMarksTheHalfThatKeepsRunning) {
    EmulatedMachine m("r2-small");
    // Slots 0 and 1 (ports 0 and 2) form one half, slots 2 and 3 (ports 1 and 3) the other.
    // Pulling port 0 stops the whole first half, so the marks go on ports 1 and 3.
    define(m, kTypeRaid01, {0, 2, 1, 3}, 32);
    ASSERT_TRUE(m.machine().unplug({0, 0, 0}, false)); // slot 0: half 0 stops
    EXPECT_EQ(nonSyncByte(m, 2), 0);                   // slot 1, the stopped half
    EXPECT_EQ(nonSyncByte(m, 1), 1);                   // slots 2 and 3
    EXPECT_EQ(nonSyncByte(m, 3), 1);
    ASSERT_TRUE(m.machine().plug({0, 0, 0}));
    const auto a = m.machine().status().controllers[0].arrays.at(0);
    EXPECT_EQ(a.info.broken, 0);
    // Bits 2 and 3 are the slots of the half that kept running.
    EXPECT_EQ(a.nonSyncMembers, 0b1100u);
}

TEST(HotPlug, StripeMembersGetNoMarkAndListenersHearEvents) {
    struct Recorder : emu::HotPlugListener {
        std::vector<emu::HotPlugEvent> events;
        void onHotPlug(const emu::HotPlugEvent& e) override { events.push_back(e); }
    } rec;
    EmulatedMachine m("r2-small");
    m.machine().addHotPlugListener(&rec);
    define(m, kTypeRaid0, {0, 1}, 32);
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, true));
    EXPECT_EQ(nonSyncByte(m, 0), 0);
    ASSERT_TRUE(m.machine().makeUnstable({0, 1, 0}));
    // There is nothing to pull at this position. The call fails and must not produce an event,
    // which is why only two are expected below.
    EXPECT_FALSE(m.machine().unplug({0, 2, 1}, false));
    m.machine().removeHotPlugListener(&rec);
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, emu::HotPlugKind::SafelyRemoved);
    EXPECT_EQ(rec.events[1].kind, emu::HotPlugKind::Unstable);
}

TEST(Faults, DiskFaultsTransientAndPersistent) {
    EmulatedMachine m("r2-small");
    std::vector<std::uint8_t> data(512 * 8);
    emu::DiskFault f;
    f.disk = {0, 0, 0};
    f.kind = emu::IoKind::Read;
    f.firstLba = 100;
    f.sectorCount = 4;
    // The fault covers sectors 100 to 103 and is used up after two hits. The 8-sector reads at 96
    // (96 to 103) and 103 (103 to 110) both touch it, so the third read succeeds.
    f.times = 2;
    m.machine().addDiskFault(f);
    const std::string drive = "\\\\.\\PhysicalDrive0";
    EXPECT_EQ(vendorTransfer(m.io(), drive, true, 96, 0, 0, data), 2); // overlaps 100
    EXPECT_EQ(vendorTransfer(m.io(), drive, true, 103, 0, 0, data), 2);
    EXPECT_EQ(vendorTransfer(m.io(), drive, true, 100, 0, 0, data), 0); // used up
    EXPECT_EQ(vendorTransfer(m.io(), drive, false, 100, 0, 0, data), 0);
    f.kind = emu::IoKind::Write;
    // Zero means the fault never wears out.
    f.times = 0;
    const int id = m.machine().addDiskFault(f);
    // The start works out as 97, so the write covers 97 to 104 and crosses the whole faulty range.
    // Starting at 104 misses it by one sector.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(vendorTransfer(m.io(), drive, false, 104 - 8 + 1, 0, 0, data), 2);
    EXPECT_EQ(vendorTransfer(m.io(), drive, false, 104, 0, 0, data), 0); // just past it
    // The used-up read fault is no longer listed, so only the write fault remains.
    EXPECT_EQ(m.machine().diskFaults().size(), 1u);
    // Direct access bypasses the fault.
    EXPECT_TRUE(m.machine().writeDisk({0, 0, 0}, 100, std::span(data).first(512)));
    EXPECT_TRUE(m.machine().removeDiskFault(id));
    EXPECT_EQ(vendorTransfer(m.io(), drive, false, 100, 0, 0, data), 0);
}

TEST(Faults, RequestFaults) {
    EmulatedMachine m("r2-small");
    emu::RequestFault f;
    f.request = emu::DriverRequest::RefreshDevice;
    f.times = 1;
    m.machine().failRequest(f);
    EXPECT_FALSE(refreshDevice(m));
    EXPECT_TRUE(refreshDevice(m));
    f.request = emu::DriverRequest::OpenPhysicalDrive;
    f.times = 0;
    m.machine().failRequest(f);
    EXPECT_EQ(m.io().open("\\\\.\\PhysicalDrive0", Access::Read), kInvalidHandle);
    EXPECT_EQ(m.io().open("\\\\.\\PhysicalDrive0", Access::Read), kInvalidHandle);
    m.machine().clearRequestFaults();
    const DeviceHandle h = m.io().open("\\\\.\\PhysicalDrive0", Access::Read);
    EXPECT_NE(h, kInvalidHandle);
    m.io().close(h);
    f.request = emu::DriverRequest::IdentifyDevice;
    // Limits the fault to one port. The times field is still 0 from above, so port 2 would fail on
    // every attempt while the other ports keep answering.
    f.port = 2;
    m.machine().failRequest(f);
    for (int port = 0; port < 4; ++port) {
        auto buf = controlMessage(CTL_IDENTIFY_DEVICE, static_cast<std::uint8_t>(port));
        buf[ctlmsg::kCommandRegister] = 0xEC;
        std::uint32_t returned = 0;
        EXPECT_EQ(sendControl(m.io(), 0, buf, 63, returned), port != 2) << port;
    }
}

TEST(Images, StaySparseAndFillIsReproducible) {
    EmulatedMachine m("r2-small");
    std::vector<std::uint8_t> zeros(65536, 0);
    ASSERT_TRUE(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive0", false, 0, 3, 0, zeros) == 0);
    struct stat st {};
    ASSERT_EQ(::stat((m.dir() / "disk-0-3-0.img").c_str(), &st), 0);
    // Writing 64 KiB of zeros must not allocate any blocks in the image file.
    EXPECT_EQ(st.st_blocks, 0);
    // Fills sectors 10 to 12 with seed 7. Sector 11 is compared with a pattern made from the seed
    // and the sector number alone, so where the fill began must not matter.
    ASSERT_TRUE(m.machine().fillDisk({0, 3, 0}, 7, 10, 3));
    std::vector<std::uint8_t> got(512), want(512);
    ASSERT_TRUE(m.machine().readDisk({0, 3, 0}, 11, got));
    emu::Machine::seededSector(7, 11, want);
    EXPECT_EQ(got, want);
    // Sector 6999 is the last one on this disk, so a fill of two sectors would run past the end
    // and is refused.
    EXPECT_FALSE(m.machine().fillDisk({0, 3, 0}, 7, 6999, 2));
}

TEST(MachineFile, BadDescriptionsAreRefusedWithTheirKey) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    const std::vector<Case> cases{
        {"{\"controllers\": 3}", "controllers"},
        {"{\"controllers\":[{\"slot\":9,\"family\":2,\"ports\":[]}]}", "slot"},
        {"{\"controllers\":[{\"slot\":0,\"family\":2,\"ports\":[{\"portMultiplier\":true}]}]}",
         "R4"},
        {"{\"controllers\":[{\"slot\":0,\"family\":4,\"ports\":[{\"disk\":{\"image\":\"a\","
         "\"sectors\":5000,\"colour\":1}}]}]}",
         "colour"},
        {"{\"controllers\":[{\"slot\":0,\"family\":4,\"ports\":[null,null,null]}]}", "ports"},
        {"not json", "JSON"},
    };
    // The error string is new for each case, so text from an earlier failure cannot satisfy the
    // search.
    for (const Case& c : cases) {
        emu::MachineConfig config;
        std::string error;
        EXPECT_FALSE(emu::parseMachineConfig(c.json, config, error)) << c.json;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

} // namespace
} // namespace kov::test
