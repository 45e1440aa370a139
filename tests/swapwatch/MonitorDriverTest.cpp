// The monitor's five driver messages byte for byte, their success rules, and discovery.
#include "swapwatch/MonitorDriver.h"
#include "platform/driver/Endian.h"
#include "platform/driver/MonitorMessages.h"
#include "platform/driver/RaidConfigSector.h"
#include "platform/driver/ScsiIoctl.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/RecordingDeviceIo.h"

#include <gtest/gtest.h>

#include <array>

namespace kov::test {
namespace {

using swapwatch::MonitorDriver;

constexpr const char* kPath = "\\\\.\\Scsi0:";

// Members are built in declaration order and each wraps the one before it: the recorder forwards
// to the emulated machine and the driver talks only to the recorder. Reordering them would hand a
// constructor something not yet built.
struct DriverFixture : ::testing::Test {
    EmulatedMachine machine{"r2-small"};
    RecordingDeviceIo io{machine.io()};
    MonitorDriver driver{io};

    // Expects exactly one miniport control in the log, so a test clears the log before the step it
    // examines. With none logged it returns an empty call instead of reading past the list, and
    // the size assertion that follows in most callers then stops the test before it indexes the
    // bytes.
    DeviceCall onlyControl() {
        const auto controls = io.controls(IOCTL_SCSI_MINIPORT);
        EXPECT_EQ(controls.size(), 1u);
        return controls.empty() ? DeviceCall{} : controls.back();
    }
    static void expectHeader(const DeviceCall& c, std::uint32_t timeout, std::uint32_t code,
                             std::uint32_t length) {
        const auto h = readRecord<SrbIoControl>(c.in, 0);
        EXPECT_EQ(h.headerLength, 28u);
        EXPECT_EQ(h.signature, kSrbSignature);
        EXPECT_EQ(h.timeout, timeout);
        EXPECT_EQ(h.controlCode, code);
        EXPECT_EQ(h.returnCode, 0u);
        EXPECT_EQ(h.length, length);
    }
};

TEST_F(DriverFixture, IdentifyAndStatusMessages) {
    swapwatch::IdentifyReply reply;
    ASSERT_TRUE(driver.IdentifyPosition(kPath, 2, reply));
    DeviceCall c = onlyControl();
    EXPECT_EQ(c.path, kPath);
    ASSERT_EQ(c.in.size(), 63u);
    // The reply buffer is the 28-byte header plus the 532 bytes the header announces: 28 + 532 =
    // 560. The request itself is shorter, 63 bytes.
    EXPECT_EQ(c.outSize, 560u);
    expectHeader(c, 10, CTL_IDENTIFY_POSITION, 532);
    // 0xEC is the ATA IDENTIFY DEVICE command; the position asked for travels separately, in byte
    // 40.
    EXPECT_EQ(c.in[38], 0xEC);
    EXPECT_EQ(c.in[40], 2);
    EXPECT_EQ(reply.sectors, 6000u);
    EXPECT_EQ(std::string(reply.model.data(), 9), "KOV KD-2M");
    // 6000 sectors of 512 bytes are 3,072,000 bytes, which rounds to 0.0 G. The number is padded
    // on the left to ten characters, so the spaces are part of the expected text.
    EXPECT_EQ(reply.capacityText, "       0.0 G");
    EXPECT_EQ(io.openHandleCount(), 0u);

    io.clearCalls();
    std::array<std::uint8_t, 4> status{2, 0x11, 0x22, 0x33};
    ASSERT_TRUE(driver.QueryDeviceStatus(kPath, 1, status));
    c = onlyControl();
    // Unlike the identify request, this one is sent at the full 560 bytes, with the four status
    // bytes placed at offset 64.
    ASSERT_EQ(c.in.size(), 560u);
    expectHeader(c, 10, CTL_DEVICE_STATUS, 532);
    EXPECT_EQ(c.in[40], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(c.in.begin() + 64, c.in.begin() + 68),
              (std::vector<std::uint8_t>{2, 0x11, 0x22, 0x33}));
    // The emulator echoes bytes 0-1 and answers byte 2 = 1, byte 3 = 0 for a usable disk.
    EXPECT_EQ(status, (std::array<std::uint8_t, 4>{2, 0x11, 1, 0}));

    // A failed control clears byte 2 only; an adapter that does not open says so.
    io.failControls(controlCodeIs(CTL_DEVICE_STATUS), 1);
    status = {2, 7, 1, 9};
    // The result says whether the adapter could be opened, not whether the control worked. A
    // caller learns of the failed control from byte 2, which goes from 1 to 0 here while 2, 7 and
    // 9 stay as passed in.
    EXPECT_TRUE(driver.QueryDeviceStatus(kPath, 1, status));
    EXPECT_EQ(status, (std::array<std::uint8_t, 4>{2, 7, 0, 9}));
    io.failOpens(pathIs(kPath), 1);
    EXPECT_FALSE(driver.QueryDeviceStatus(kPath, 1, status));
    // The failure armed before was used up by the status query, so it is armed again. The identify
    // after it takes this one, which leaves the last call to open normally and fail because of its
    // position.
    io.failOpens(pathIs(kPath), 1);
    EXPECT_FALSE(driver.IdentifyPosition(kPath, 1, reply));
    EXPECT_FALSE(driver.IdentifyPosition("\\\\.\\Scsi0:", 3 + 1, reply)); // no such position
}

TEST_F(DriverFixture, SectorReadWriteAndResults) {
    std::array<std::uint8_t, 512> sector{};
    for (std::size_t i = 0; i < sector.size(); ++i)
        sector[i] = static_cast<std::uint8_t>(i * 7);
    // The claim is taken before the log is cleared, so that whatever it sends is not counted as
    // part of the write.
    DiskClaim claim = driver.ClaimPositions(kPath, std::array<std::uint8_t, 1>{3});
    ASSERT_TRUE(claim.opened());
    io.clearCalls();
    // The mask leaves sector 0x304, which is 772 and lies within the 6000-sector disk; the
    // unmasked number would be far beyond its end.
    ASSERT_EQ(driver.WriteDiskSector(claim, 3, sector, 0x01020304 & 0xFFF), 512u);
    DeviceCall c = onlyControl();
    EXPECT_EQ(c.handle, claim.handle()); // no open of its own
    // The sector's data starts at offset 112, so the buffer is 112 + 512 = 624 bytes. The length
    // in the header is a separate figure: 512 for a write, 546 for a read or a copy, whatever the
    // buffer size.
    ASSERT_EQ(c.in.size(), 624u);
    EXPECT_EQ(c.outSize, 624u);
    expectHeader(c, 1000, CTL_PASS_THROUGH, 512);
    EXPECT_EQ(loadLe32(&c.in[28]), 561u);
    EXPECT_EQ(loadLe32(&c.in[64]), 0u);
    EXPECT_EQ(c.in[68], 3);
    EXPECT_EQ(c.in[69], 0);
    EXPECT_EQ(c.in[70], 10);
    EXPECT_EQ(c.in[72], 0);
    EXPECT_EQ(loadLe32(&c.in[76]), 512u);
    EXPECT_EQ(loadLe32(&c.in[80]), 10u);
    // A ten-byte SCSI command block starts at offset 92, here WRITE(10). Its sector number at 94
    // is big-endian, unlike the driver's own fields around it, which are little-endian; byte 100
    // is the low byte of its sector count.
    EXPECT_EQ(c.in[92], 0x2A);
    EXPECT_EQ(loadBe32(&c.in[94]), 0x304u);
    EXPECT_EQ(c.in[100], 1);
    EXPECT_EQ(loadLe32(&c.in[108]), kConfigMagic);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), c.in.begin() + 112));

    io.clearCalls();
    std::array<std::uint8_t, 512> back{};
    ASSERT_EQ(driver.ReadDiskSector(kPath, 3, back, 0x304), swapwatch::kSectorRead);
    c = onlyControl();
    expectHeader(c, 10, CTL_PASS_THROUGH, 546);
    // Byte 72 tells the transfers apart: 0 for the write above, 1 for this read and 4 for a
    // disk-to-disk copy.
    EXPECT_EQ(c.in[72], 1);
    EXPECT_EQ(c.in[92], 0x28);
    EXPECT_EQ(back, sector);

    // A short write keeps the rest of the sector.
    const std::array<std::uint8_t, 4> head{9, 9, 9, 9};
    // The result counts the whole sector, 512, although only four bytes were given. Byte 3 was 3 *
    // 7 = 21 and becomes 9, while byte 4 keeps its 28.
    ASSERT_EQ(driver.WriteDiskSector(claim, 3, head, 0x304), 512u);
    ASSERT_EQ(driver.ReadDiskSector(kPath, 3, back, 0x304), swapwatch::kSectorRead);
    EXPECT_EQ(back[3], 9);
    EXPECT_EQ(back[4], sector[4]);

    machine.machine().failRequest({emu::DriverRequest::MonitorRead, -1, -1, -1, 1});
    EXPECT_EQ(driver.ReadDiskSector(kPath, 3, back, 0x304), swapwatch::kSectorReadFailed);
    machine.machine().failRequest({emu::DriverRequest::MonitorWrite, -1, -1, -1, 1});
    EXPECT_EQ(driver.WriteDiskSector(claim, 3, sector, 0x304), 0u);
    // A position the claim does not hold is out of its reach.
    EXPECT_EQ(driver.WriteDiskSector(claim, 2, sector, 0x304), 0u);
    EXPECT_EQ(driver.ReadDiskSector(claim, 2, back, 0x304), swapwatch::kSectorReadFailed);
    // Nothing beyond one sector is sent.
    io.clearCalls();
    std::vector<std::uint8_t> tooMuch(513, 1);
    // The oversized buffer is refused before any device call, so even the log of opens stays
    // empty.
    EXPECT_EQ(driver.WriteDiskSector(claim, 3, tooMuch, 0), 0u);
    EXPECT_TRUE(io.calls().empty());
    claim.release();
    EXPECT_EQ(io.openHandleCount(), 0u);
    // Two failures are needed: one for the read that opens the path itself and one for the claim.
    // The last two calls fail because the claim holds no open adapter.
    io.failOpens(pathIs(kPath), 2);
    EXPECT_EQ(driver.ReadDiskSector(kPath, 3, back, 0x304), swapwatch::kAdapterNotOpened);
    const DiskClaim unopened = driver.ClaimPositions(kPath, std::array<std::uint8_t, 1>{3});
    EXPECT_FALSE(unopened.opened());
    EXPECT_EQ(driver.WriteDiskSector(unopened, 3, sector, 0x304), 0u);
    EXPECT_EQ(driver.ReadDiskSector(unopened, 3, back, 0x304), swapwatch::kAdapterNotOpened);
}

TEST_F(DriverFixture, DiskToDiskCopy) {
    // Data is put on sectors 1000 to 1199 of the source, which covers the 128 copied from 1000, so
    // that the comparison below has something to find.
    ASSERT_TRUE(machine.machine().fillDisk({0, 0, 0}, 77, 1000, 200).ok);
    const DiskClaim claim = driver.ClaimPositions(kPath, std::array<std::uint8_t, 2>{0, 2});
    io.clearCalls();
    ASSERT_TRUE(driver.CopyDiskSectors(claim, 0, 2, 1000, 128));
    DeviceCall c = onlyControl();
    expectHeader(c, 1000, CTL_PASS_THROUGH, 546);
    EXPECT_EQ(c.in[68], 0);
    // Bytes 68 and 69 carry the source and the destination. The command block describes only the
    // source side, a READ(10) at sector 1000; the 4 in byte 72 is what marks the transfer as a
    // copy.
    EXPECT_EQ(c.in[69], 2);
    EXPECT_EQ(c.in[72], 4);
    EXPECT_EQ(loadLe32(&c.in[76]), 128u * 512);
    EXPECT_EQ(loadLe32(&c.in[80]), 1000u);
    EXPECT_EQ(c.in[92], 0x28);
    EXPECT_EQ(loadBe32(&c.in[94]), 1000u);
    EXPECT_EQ(c.in[100], 128);
    EXPECT_EQ(loadLe32(&c.in[108]), kConfigMagic);

    std::vector<std::uint8_t> source(128 * 512), target(128 * 512);
    ASSERT_TRUE(machine.machine().readDisk({0, 0, 0}, 1000, source).ok);
    ASSERT_TRUE(machine.machine().readDisk({0, 2, 0}, 1000, target).ok);
    EXPECT_EQ(source, target);

    machine.machine().failRequest({emu::DriverRequest::MonitorCopy, -1, -1, -1, 1});
    EXPECT_FALSE(driver.CopyDiskSectors(claim, 0, 2, 0, 1));
    // Neither a source nor a destination the claim does not hold.
    EXPECT_FALSE(driver.CopyDiskSectors(claim, 0, 1, 0, 1));
    EXPECT_FALSE(driver.CopyDiskSectors(claim, 1, 2, 0, 1));
    // Cleared after the refused positions, so the empty log below speaks only for the sector
    // counts. A copy takes 1 to 128 sectors, and 0 and 129 are turned away without a device call.
    io.clearCalls();
    EXPECT_FALSE(driver.CopyDiskSectors(claim, 0, 2, 0, 0));
    EXPECT_FALSE(driver.CopyDiskSectors(claim, 0, 2, 0, 129));
    EXPECT_TRUE(io.calls().empty());
}

TEST(MonitorDiscovery, FamilyFromTheTarget) {
    struct Case {
        const char* target;
        std::uint8_t family;
    };
    // With two digits the first gives the family, so 21 is family 2 and 11 is family 1, while 41
    // gives 255 because family 4 is unsupported. One digit or none gives 0, so the 2 in KovRaid2
    // is not read as a family.
    const Case cases[] = {
        {"\\Device\\Scsi\\KovRaid21", 2}, {"\\Device\\Scsi\\KovRaid11", 1},
        {"\\Device\\Scsi\\KovRaid2", 0},  {"\\Device\\Scsi\\KovRaid41", 255},
        {"\\Device\\Scsi\\KovRaid", 0},
    };
    for (const Case& c : cases) {
        RecordingDeviceIo io;
        // The IDE port comes first but takes no ordinal, and the numbers between it and Scsi3 are
        // undefined. Ordinal 1 must therefore pass over both to reach Scsi3.
        io.setDosDevice("Scsi0:", "\\Device\\Ide\\IdePort0");
        io.setDosDevice("Scsi3:", c.target);
        MonitorDriver driver(io);
        const swapwatch::FoundAdapter found = driver.FindAdapterByOrdinal(1);
        EXPECT_EQ(found.family, c.family) << c.target;
        EXPECT_EQ(found.devicePath, "\\\\.\\Scsi3:") << c.target;
        EXPECT_EQ(found.target, c.target);
        EXPECT_EQ(driver.FindAdapterByOrdinal(2).family, swapwatch::kFamilyNotFound);
    }
}

TEST(MonitorDiscovery, OrdinalsCountOnlyTheDriversAdapters) {
    EmulatedMachine machine("mixed"); // Ide, KovRaid11, an R4, the R2 instance 2, atapi
    MonitorDriver driver(machine.io());
    EXPECT_EQ(driver.FindAdapterByOrdinal(1).family, 1);
    EXPECT_EQ(driver.FindAdapterByOrdinal(1).devicePath, "\\\\.\\Scsi1:");
    // An adapter of an unsupported family still uses up its ordinal, so the next one is number 3
    // and not 2. This result differs from the not-found value, which means that the ordinals have
    // run out.
    EXPECT_EQ(driver.FindAdapterByOrdinal(2).family, 255); // family 4 is not the monitor's
    EXPECT_EQ(driver.FindAdapterByOrdinal(3).family, 2);
    EXPECT_EQ(driver.FindAdapterByOrdinal(3).devicePath, "\\\\.\\Scsi3:");
    EXPECT_EQ(driver.FindAdapterByOrdinal(4).family, swapwatch::kFamilyNotFound);
}

} // namespace
} // namespace kov::test
