// Vendor sector transfers: the pass-through block, buffer rules, failures, the boot sector.
#include "library/SectorIo.h"
#include "library/ProgramRandom.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/ScsiIoctl.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDeviceIo.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kov {
namespace {

using test::ControlRequest;
using test::DeviceCall;

// Sends reads, writes and a boot sector stamp to a recording device, then compares the request
// bytes, the caller's buffer and the message boxes. The fixture answers each control call from two
// fields, scsiStatus and controlOk, which a test may change between calls. A parameterized suite
// covers the request layout, while the other tests cover failures, refusals and the closing of the
// drive handle. One short test pins a random number sequence.
constexpr const char* kDrive = "\\\\.\\PhysicalDrive1";

class SectorIo : public ::testing::Test {
protected:
    SectorIo() {
        // The handler reads scsiStatus and controlOk when a control call arrives, so a test can
        // set them after construction. It fills the data with k * 7 + 1 modulo 256 for reads and
        // writes alike.
        io.setControlHandler([this](const ControlRequest&, std::span<std::uint8_t> out,
                                    std::uint32_t& returned, std::span<std::uint8_t> data) {
            out[2] = scsiStatus;
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<std::uint8_t>(k * 7 + 1);
            returned = 80;
            return controlOk;
        });
    }

    DiskClaim claimDrive() { return DiskClaim::open(io, kDrive, std::array{DiskPosition{0, 0}}); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. With no control
    // recorded it returns an empty DeviceCall rather than indexing an empty list, so the caller's
    // own size checks fail next.
    DeviceCall onlyControl() {
        const auto controls = io.controls();
        EXPECT_EQ(controls.size(), 1u);
        return controls.empty() ? DeviceCall{} : controls[0];
    }

    test::RecordingDeviceIo io;
    ScriptedMessageBox boxes;
    test::FakeClock clock;
    HostSystem system;
    test::FailingAllocator allocator;
    // Must stay below the five objects it is built from, since members are initialized in
    // declaration order.
    PlatformServices services{io, boxes, clock, system, allocator};
    std::uint8_t scsiStatus = 0;
    bool controlOk = true;
};

struct BlockCase {
    bool read;
    std::size_t bytes;
    std::uint32_t lba;
    std::uint8_t port, subport;
    // Bits 8 to 15 of the byte count: 4096 is 0x1000, giving 0x10, while 65536 is 0x10000, giving
    // 0x00.
    std::uint8_t countByte7;
};
// Readable, stable test names in the CTest listing.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << (c.read ? "read " : "write ") << c.bytes << " bytes at LBA " << c.lba << ", port "
        << int{c.port} << "." << int{c.subport};
}

class SectorIoBlock : public SectorIo, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SectorIoBlock, PassThroughBlockIsByteExact) {
    const BlockCase c = GetParam();
    std::vector<std::uint8_t> buffer(c.bytes, 0xAB);
    DiskClaim claim;
    if (!c.read)
        claim = claimDrive();
    const bool ok = c.read ? ReadSectors(services, kDrive, c.port, c.subport, buffer, c.lba)
                           : WriteSectors(services, claim, c.port, c.subport, buffer, c.lba);
    ASSERT_TRUE(ok);
    const DeviceCall call = onlyControl();
    EXPECT_EQ(call.code, IOCTL_SCSI_PASS_THROUGH_DIRECT);
    EXPECT_EQ(call.path, kDrive);
    ASSERT_EQ(call.in.size(), 80u);
    EXPECT_EQ(call.outSize, 80u);
    const auto& b = call.in;
    EXPECT_EQ(loadLe16(&b[0]), 44);
    EXPECT_EQ(b[2], 0); // status
    EXPECT_EQ(b[3] | b[4] | b[5], 0);
    EXPECT_EQ(b[6], 12);
    EXPECT_EQ(b[7], 24);
    EXPECT_EQ(b[8], c.read ? 1 : 0);
    EXPECT_EQ(b[9] | b[10] | b[11], 0);
    EXPECT_EQ(loadLe32(&b[12]), c.bytes);
    EXPECT_EQ(loadLe32(&b[16]), 2u);
    EXPECT_EQ(loadLe32(&b[24]), 48u);
    const std::vector<std::uint8_t> cdb(b.begin() + 28, b.begin() + 40);
    std::vector<std::uint8_t> expected{static_cast<std::uint8_t>(c.read ? 0x60 : 0x61), 2};
    for (int k = 3; k >= 0; --k)
        expected.push_back(static_cast<std::uint8_t>(c.lba >> (8 * k)));
    expected.insert(expected.end(), {c.port, c.countByte7, 0, 0, c.subport, 0});
    EXPECT_EQ(cdb, expected);
    for (std::size_t k = 40; k < 80; ++k)
        EXPECT_EQ(b[k], 0) << "byte " << k;
    EXPECT_EQ(call.data.size(), c.bytes);
    // A read hands the driver a cleared buffer; a write hands it the caller's bytes.
    EXPECT_EQ(call.data, std::vector<std::uint8_t>(c.bytes, c.read ? 0x00 : 0xAB));
    if (c.read) {
        EXPECT_EQ(io.openHandleCount(), 0u);
        EXPECT_EQ(io.opens().at(0).access, Access::ReadWrite);
    } else {
        EXPECT_EQ(call.handle, claim.handle());
        EXPECT_TRUE(io.opens().empty());
    }
}

// A write goes through the claim's handle, which stays open between transfers and reaches the
// controller the claim was opened on: no path is opened for it. A claim that holds nothing, or
// one opened on another device, sends nothing.
TEST_F(SectorIo, WritesGoThroughTheHandleTheClaimHolds) {
    std::vector<std::uint8_t> buffer(512, 0x5A);
    {
        const DiskClaim claim = claimDrive();
        ASSERT_TRUE(claim.opened());
        ASSERT_TRUE(WriteSectors(services, claim, 0, 0, buffer, 1));
        ASSERT_TRUE(WriteSectors(services, claim, 0, 0, buffer, 2));
        ASSERT_TRUE(ReadSectors(services, claim, 0, 0, buffer, 3));
        const auto controls = io.controls();
        ASSERT_EQ(controls.size(), 3u);
        for (const DeviceCall& call : controls)
            EXPECT_EQ(call.handle, claim.handle());
        EXPECT_TRUE(io.opens().empty());
        EXPECT_EQ(io.openHandleCount(), 1u);
        ASSERT_EQ(io.claims().size(), 1u);
        EXPECT_EQ(io.claims()[0].disks, (std::vector{DiskPosition{0, 0}}));
    }
    EXPECT_EQ(io.openHandleCount(), 0u); // closed with the claim

    io.clearCalls();
    test::RecordingDeviceIo other;
    const DiskClaim elsewhere = DiskClaim::open(other, kDrive, {});
    EXPECT_FALSE(WriteSectors(services, DiskClaim{}, 0, 0, buffer, 0));
    EXPECT_FALSE(WriteSectors(services, elsewhere, 0, 0, buffer, 0));
    EXPECT_FALSE(stampBootSector(services, DiskClaim{}, 0, 0));
    EXPECT_TRUE(io.calls().empty());
    EXPECT_TRUE(other.controls().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorIoBlock,
                         ::testing::Values(BlockCase{true, 512, 0, 0, 0, 0x02},
                                           BlockCase{true, 65536, 0x01020304, 1, 3, 0x00},
                                           BlockCase{false, 4096, 0xFFFFFFF0, 3, 0, 0x10},
                                           BlockCase{false, 65024, 7, 0, 2, 0xFE}),
                         [](const auto& param) {
                             // gtest needs unique names within the suite, so two cases may not
                             // share both direction and byte count.
                             return std::string(param.param.read ? "Read" : "Write") +
                                    std::to_string(param.param.bytes);
                         });

TEST_F(SectorIo, ReadCopiesTheDataOnlyWhenTheTransferSucceeded) {
    std::vector<std::uint8_t> buffer(1024, 0xEE);
    ASSERT_TRUE(ReadSectors(services, kDrive, 0, 0, buffer, 10));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1023], static_cast<std::uint8_t>(1023 * 7 + 1));

    struct Failure {
        const char* name;
        std::uint8_t status;
        bool controlOk;
    };
    const DiskClaim claim = claimDrive();
    for (const Failure& f : {Failure{"scsi status", 2, true}, Failure{"control", 0, false},
                             Failure{"reservation conflict", kScsiReservationConflict, true}}) {
        SCOPED_TRACE(f.name);
        scsiStatus = f.status;
        controlOk = f.controlOk;
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xEE});
        EXPECT_FALSE(ReadSectors(services, kDrive, 0, 0, buffer, 10));
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(1024, 0xEE));
        EXPECT_FALSE(WriteSectors(services, claim, 0, 0, buffer, 10));
    }
    EXPECT_EQ(io.openHandleCount(), 1u); // the claim's alone
    EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(SectorIo, AnUnopenablePathFailsSilently) {
    io.failOpens(test::pathIs(kDrive));
    std::vector<std::uint8_t> buffer(512);
    EXPECT_FALSE(ReadSectors(services, kDrive, 0, 0, buffer, 0));
    const DiskClaim claim = claimDrive();
    EXPECT_EQ(claim.refusal(), ClaimRefusal::OpenFailed);
    EXPECT_FALSE(WriteSectors(services, claim, 0, 0, buffer, 0));
    EXPECT_FALSE(ReadSectors(services, "", 0, 0, buffer, 0)); // an unmapped controller
    EXPECT_TRUE(io.controls().empty());
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(allocator.requests(), 0u);
}

TEST_F(SectorIo, ByteCountsTheCommandCannotCarryAreRefusedWithoutARequest) {
    const DiskClaim claim = claimDrive();
    io.clearCalls();
    for (std::size_t bytes : {std::size_t{0}, std::size_t{100}, std::size_t{65536 + 512}}) {
        std::vector<std::uint8_t> buffer(bytes);
        EXPECT_FALSE(ReadSectors(services, kDrive, 0, 0, buffer, 0)) << bytes;
        EXPECT_FALSE(WriteSectors(services, claim, 0, 0, buffer, 0)) << bytes;
    }
    EXPECT_TRUE(io.calls().empty());
}

TEST_F(SectorIo, AllocationFailureShowsTheMessageSendsNothingAndClosesTheDrive) {
    allocator.failAll();
    std::vector<std::uint8_t> buffer(512, 0x11);
    {
        const DiskClaim claim = claimDrive();
        EXPECT_FALSE(WriteSectors(services, claim, 0, 0, buffer, 0));
    }
    EXPECT_FALSE(ReadSectors(services, kDrive, 0, 0, buffer, 0));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, 0x11));
    EXPECT_TRUE(io.controls().empty());
    EXPECT_EQ(io.openHandleCount(), 0u);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Can't allocate a data buffer for write sector function.");
    EXPECT_EQ(shown[1].text, "Can't allocate a data buffer for Read Sector function.");
    for (const auto& box : shown) {
        EXPECT_EQ(box.caption, "Raid");
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        EXPECT_EQ(box.owner, nullptr);
    }
}

TEST(ProgramRandomTest, FollowsTheProgramsOwnSequence) {
    ProgramRandom random(1);
    // State 1 -> 2745024 -> ...: the classic sequence of this generator.
    EXPECT_EQ(random.next(), 41);
    EXPECT_EQ(random.next(), 18467);
    EXPECT_EQ(random.next(), 6334);
    // From state 0 one step gives 2531011, whose upper 16 bits are 38.
    random.seed(0);
    EXPECT_EQ(random.next(), 38);
}

TEST_F(SectorIo, StampBootSectorWritesSignatureAndEndMarkToSectorZero) {
    struct Case {
        std::uint8_t port, subport;
        std::array<std::uint8_t, 4> signature;
    };
    for (const Case& c :
         {Case{0, 0, {0x26, 0x00, 0x26, 0x00}}, Case{1, 1, {0x2E, 0x31, 0x98, 0x3B}}}) {
        const DiskClaim claim = claimDrive();
        io.clearCalls();
        ASSERT_TRUE(stampBootSector(services, claim, c.port, c.subport));
        const DeviceCall call = onlyControl();
        EXPECT_EQ(loadBe32(&call.in[28 + 2]), 0u); // sector 0
        EXPECT_EQ(call.in[28 + 6], c.port);
        EXPECT_EQ(call.in[28 + 10], c.subport);
        ASSERT_EQ(call.data.size(), 512u);
        std::array<std::uint8_t, 4> signature;
        std::copy_n(call.data.begin() + 440, 4, signature.begin());
        EXPECT_EQ(signature, c.signature);
        EXPECT_EQ(call.data[510], 0x55);
        EXPECT_EQ(call.data[511], 0xAA);
        EXPECT_EQ(std::accumulate(call.data.begin(), call.data.end(), 0u),
                  std::accumulate(c.signature.begin(), c.signature.end(), 0u) + 0x55 + 0xAA);
    }
}

} // namespace
} // namespace kov
