// One writer per disk: a claim (Session::openClaim) lends a controller's disks to one handle;
// other handles and sessions may read them but not write them, the claiming handle reaches
// only its own disks and keeps its controller when the drives are renumbered, and the claim
// ends with the handle or the session, or with the disk when it is pulled.
#include "emulator/Machine.h"
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kov::test {
namespace {

constexpr const char* kDrive = "\\\\.\\PhysicalDrive1"; // a drive of the r2-small controller
constexpr std::uint32_t kLba = 100;

std::vector<std::uint8_t> sector(emu::Machine& m, int slot, int port) {
    std::vector<std::uint8_t> bytes(512);
    EXPECT_TRUE(m.readDisk({slot, port, 0}, kLba, bytes).ok);
    return bytes;
}

class DiskClaims : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m.ok());
        for (int p = 0; p < 4; ++p)
            ASSERT_TRUE(m.machine().fillDisk({0, p, 0}, 40 + p).ok);
    }
    ClaimedOpen claim(DeviceIo& io, std::vector<DiskPosition> disks,
                      const std::string& path = kDrive) {
        return io.openClaim(path, disks);
    }
    // The SCSI status of one sector's transfer on `h`.
    int transfer(DeviceIo& io, DeviceHandle h, bool read, int port) {
        std::vector<std::uint8_t> data(512, 0xC3);
        return vendorTransferOn(io, h, read, kLba, static_cast<std::uint8_t>(port), 0, data);
    }

    EmulatedMachine m{"r2-small"};
    std::unique_ptr<InProcessDeviceIo> other = m.newClient();
};

TEST_F(DiskClaims, ASecondClaimOfAHeldDiskIsRefusedAllOrNone) {
    const ClaimedOpen first = claim(m.io(), {{2, 0}, {3, 0}});
    ASSERT_EQ(first.refusal, ClaimRefusal::None);
    ASSERT_NE(first.handle, kInvalidHandle);
    // Another program, and another handle of the same one, alike.
    for (DeviceIo* io : {static_cast<DeviceIo*>(other.get()), &m.io()}) {
        const ClaimedOpen second = claim(*io, {{1, 0}, {3, 0}});
        EXPECT_EQ(second.refusal, ClaimRefusal::InUse);
        EXPECT_EQ(second.busy, (DiskPosition{3, 0}));
        EXPECT_EQ(second.handle, kInvalidHandle);
    }
    // The refused claim took nothing, not even the disk that was free.
    const ClaimedOpen free = claim(*other, {{1, 0}});
    EXPECT_EQ(free.refusal, ClaimRefusal::None);
    // A disk named twice in one claim is claimed once.
    m.io().close(first.handle);
    EXPECT_EQ(claim(m.io(), {{2, 0}, {2, 0}}).refusal, ClaimRefusal::None);
}

TEST_F(DiskClaims, APathThatDoesNotOpenGivesNoClaim) {
    EXPECT_EQ(claim(m.io(), {{0, 0}}, "\\\\.\\PhysicalDrive9").refusal, ClaimRefusal::OpenFailed);
    EXPECT_EQ(claim(m.io(), {{0, 0}}, "").refusal, ClaimRefusal::OpenFailed);
    EXPECT_EQ(claim(*other, {{0, 0}}).refusal, ClaimRefusal::None) << "nothing was held";
}

// Every way a transfer can reach a disk, held or not: only a write to a held disk from
// outside its claim, and anything from a claim to a disk it does not hold, is refused, with a
// status of its own and the disk untouched.
TEST_F(DiskClaims, AHeldDiskIsWrittenOnlyThroughItsClaim) {
    const ClaimedOpen held = claim(m.io(), {{2, 0}});
    ASSERT_EQ(held.refusal, ClaimRefusal::None);
    const DeviceHandle sameProgram = m.io().open(kDrive, Access::ReadWrite);
    const DeviceHandle otherProgram = other->open(kDrive, Access::ReadWrite);
    struct Case {
        const char* name;
        DeviceIo* io;
        DeviceHandle handle;
        bool read;
        int port;
        int status;
    };
    const Case cases[] = {
        {"the claim reads its disk", &m.io(), held.handle, true, 2, 0},
        {"the claim writes its disk", &m.io(), held.handle, false, 2, 0},
        {"the claim reads a disk it does not hold", &m.io(), held.handle, true, 1, 0x18},
        {"the claim writes a disk it does not hold", &m.io(), held.handle, false, 1, 0x18},
        {"another handle reads the held disk", &m.io(), sameProgram, true, 2, 0},
        {"another handle writes the held disk", &m.io(), sameProgram, false, 2, 0x18},
        {"another program reads the held disk", other.get(), otherProgram, true, 2, 0},
        {"another program writes the held disk", other.get(), otherProgram, false, 2, 0x18},
        {"another program writes a free disk", other.get(), otherProgram, false, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m.machine().fillDisk({0, c.port, 0}, 7, kLba, 1).ok);
        const auto before = sector(m.machine(), 0, c.port);
        EXPECT_EQ(transfer(*c.io, c.handle, c.read, c.port), c.status);
        const bool written = !c.read && c.status == 0;
        EXPECT_EQ(sector(m.machine(), 0, c.port) == before, !written);
    }
}

TEST_F(DiskClaims, TheClaimEndsWithItsHandleAndWithItsSession) {
    const ClaimedOpen held = claim(m.io(), {{2, 0}});
    m.io().close(held.handle);
    const ClaimedOpen next = claim(*other, {{2, 0}});
    ASSERT_EQ(next.refusal, ClaimRefusal::None);
    other.reset(); // the program's link to the driver ends: its handles close
    EXPECT_EQ(claim(m.io(), {{2, 0}}).refusal, ClaimRefusal::None);
}

// A pulled disk's claim is gone; the disk plugged in at its place is not held by anyone, and
// the old claim does not reach it.
TEST_F(DiskClaims, APulledDiskTakesItsClaimAlong) {
    const ClaimedOpen held = claim(m.io(), {{2, 0}});
    ASSERT_TRUE(m.machine().unplug({0, 2, 0}, false).ok);
    ASSERT_TRUE(m.machine().plug({0, 2, 0}, true).ok);
    EXPECT_EQ(transfer(m.io(), held.handle, false, 2), 0x18);
    EXPECT_EQ(claim(*other, {{2, 0}}).refusal, ClaimRefusal::None);
}

TEST_F(DiskClaims, RefreshesAndRestartsKeepTheClaim) {
    const ClaimedOpen held = claim(m.io(), {{2, 0}});
    auto refresh = controlMessage(CTL_REFRESH_DEVICE);
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(*other, 0, refresh, refresh.size(), returned));
    m.machine().restart();
    EXPECT_EQ(claim(*other, {{2, 0}}).refusal, ClaimRefusal::InUse);
    const DeviceHandle h = other->open(kDrive, Access::ReadWrite);
    EXPECT_EQ(transfer(*other, h, false, 2), 0x18);
    EXPECT_EQ(transfer(m.io(), held.handle, false, 2), 0);
}

// The monitor's messages follow the same rule on the adapter: its sector write and its
// disk-to-disk copy into a held disk fail from outside the claim, and a claim on the adapter
// reaches only its own positions.
TEST_F(DiskClaims, TheMonitorsWritesAndCopiesFollowTheClaims) {
    const ClaimedOpen held = claim(m.io(), {{0, 0}, {1, 0}}, "\\\\.\\Scsi0:");
    ASSERT_EQ(held.refusal, ClaimRefusal::None);
    const auto copy = [&](DeviceIo& io, DeviceHandle h, std::uint8_t from, std::uint8_t to) {
        auto c = monitorPassThrough(monmsg::kDataInCopy, monmsg::kReadLength, 1000);
        c[monmsg::kPassPosition] = from;
        c[monmsg::kPassTarget] = to;
        storeLe32(&c[76], 512);
        storeLe32(&c[80], kLba);
        c[monmsg::kOpcode] = 0x28;
        storeBe32(&c[94], kLba);
        c[100] = 1;
        std::uint32_t returned = 0;
        return io.control(h, IOCTL_SCSI_MINIPORT, c, c, returned);
    };
    const DeviceHandle outside = other->open("\\\\.\\Scsi0:", Access::ReadWrite);
    const auto held1 = sector(m.machine(), 0, 1);
    EXPECT_FALSE(copy(*other, outside, 2, 1)) << "into a held disk";
    EXPECT_EQ(sector(m.machine(), 0, 1), held1);
    EXPECT_FALSE(copy(m.io(), held.handle, 0, 3)) << "to a disk the claim does not hold";
    EXPECT_FALSE(copy(m.io(), held.handle, 2, 1)) << "from a disk the claim does not hold";
    EXPECT_TRUE(copy(m.io(), held.handle, 0, 1));
    EXPECT_EQ(sector(m.machine(), 0, 1), sector(m.machine(), 0, 0));
    EXPECT_TRUE(copy(*other, outside, 1, 3)) << "reading a held disk into a free one";
}

// The number a physical-drive path names moves to another controller when a disk is plugged
// in before it; a claim opened on that path goes on reaching the controller it was opened on.
TEST(DiskClaimsAcrossControllers, TheClaimKeepsItsControllerWhenTheDrivesAreRenumbered) {
    EmulatedMachine m(R"({"controllers": [
      {"slot": 0, "family": 2, "instance": 1, "ports": [
        {"disk": {"image": "a0.img", "sectors": 4000}},
        {"disk": {"image": "a1.img", "sectors": 4000, "present": false}}]},
      {"slot": 1, "family": 2, "instance": 2, "ports": [
        {"disk": {"image": "b0.img", "sectors": 4000}},
        {"disk": {"image": "b1.img", "sectors": 4000}}]}]})");
    ASSERT_TRUE(m.ok());
    // Drive 0 is a0; drives 1 and 2 are the second controller's.
    const ClaimedOpen held =
        m.io().openClaim("\\\\.\\PhysicalDrive1", std::array{DiskPosition{1, 0}});
    ASSERT_EQ(held.refusal, ClaimRefusal::None);
    ASSERT_TRUE(m.machine().plug({0, 1, 0}, false).ok); // drive 1 is a1 now
    const auto a1 = sector(m.machine(), 0, 1);
    std::vector<std::uint8_t> data(512, 0x77);
    EXPECT_EQ(vendorTransferOn(m.io(), held.handle, false, kLba, 1, 0, data), 0);
    EXPECT_EQ(sector(m.machine(), 1, 1), data);
    EXPECT_EQ(sector(m.machine(), 0, 1), a1);
    // The path itself now reaches the first controller: a transfer sent through it would
    // write there.
    std::array<std::uint8_t, 8> address{8};
    const DeviceHandle h = m.io().open("\\\\.\\PhysicalDrive1", Access::Read);
    std::uint32_t returned = 0;
    ASSERT_TRUE(m.io().control(h, IOCTL_SCSI_GET_ADDRESS, address, address, returned));
    EXPECT_EQ(address[4], 0);
    m.io().close(h);
}

} // namespace
} // namespace kov::test
