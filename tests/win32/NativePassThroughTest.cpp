// The sector commands' block in the pass-through layout of the process's own width: every field
// in its place, the data buffer's address in the pointer, the driver's answer back in the block,
// and no request sent that would let the driver move more than the data buffer holds.
#include "platform/win32/NativePassThrough.h" // first: the SDK's control-code macros go

#include "library/SectorIo.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingDeviceIo.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kov::test {
namespace {

using win32::fromNativePassThrough;
using win32::NativePassThrough;
using win32::toNativePassThrough;

// The block the library sends for a write of `bytes` at `lba` to port 1, subport 2.
ScsiPassThroughDirect libraryBlock(std::uint32_t lba, std::size_t bytes) {
    // The block is taken from what the library really sends: one sector write goes to a recording
    // device, and its pass-through input is read back as a record. The block's fields therefore
    // follow the library's own layout without being spelled out here.
    RecordingDeviceIo io;
    ScriptedMessageBox box;
    FakeClock clock;
    HostSystem system;
    HeapAllocator allocator;
    const PlatformServices services{io, box, clock, system, allocator};
    const std::vector<std::uint8_t> data(bytes, 0x5A);
    const DiskClaim claim =
        DiskClaim::open(io, "\\\\.\\PhysicalDrive1", std::array{DiskPosition{1, 2}});
    EXPECT_TRUE(WriteSectors(services, claim, 1, 2, data, lba));
    // Picked by control code, so requests sent under other codes don't count. Exactly one is
    // expected, meaning that even 65536 bytes must travel as a single request.
    const auto controls = io.controls(IOCTL_SCSI_PASS_THROUGH_DIRECT);
    EXPECT_EQ(controls.size(), 1u);
    return readRecord<ScsiPassThroughDirect>(controls.at(0).in, 0);
}

TEST(NativePassThrough, TheLibrarysBlockLandsFieldForFieldWithTheBufferAddress) {
    // Each byte of the address is different, so a swapped order would show: 0x01020304 must appear
    // in the command as 1, 2, 3, 4, high byte first.
    const ScsiPassThroughDirect block = libraryBlock(0x01020304, 65536);
    std::vector<std::uint8_t> data(65536);
    NativePassThrough native;
    ASSERT_TRUE(toNativePassThrough(block, data, native));
    EXPECT_EQ(native.sptd.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
#ifdef _WIN64
    // The wider pointer and its alignment add 12 bytes to the 44, which moves every field behind
    // the buffer address.
    EXPECT_EQ(native.sptd.Length, 56) << "the 64-bit layout, not the block's 44";
#endif
    EXPECT_EQ(native.sptd.ScsiStatus, 0);
    EXPECT_EQ(native.sptd.CdbLength, 12);
    EXPECT_EQ(native.sptd.SenseInfoLength, 24);
    EXPECT_EQ(native.sptd.DataIn, 0) << "a write";
    EXPECT_EQ(native.sptd.DataTransferLength, 65536u);
    EXPECT_EQ(native.sptd.TimeOutValue, 2u);
    EXPECT_EQ(native.sptd.DataBuffer, data.data());
    // The offset counts from the start of the structure and has to be worked out anew. The block's
    // own 48 would point into the command bytes of the 64-bit layout, which take up 36 to 51.
    EXPECT_EQ(native.sptd.SenseInfoOffset, offsetof(NativePassThrough, sense));
    EXPECT_EQ(native.sptd.SenseInfoOffset % 4, 0u);
    const std::uint8_t cdb[12] = {kVendorWrite, 2, 1, 2, 3, 4, 1, 0, 0, 0, 2, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(native.sptd.Cdb, native.sptd.Cdb + 12),
              std::vector<std::uint8_t>(cdb, cdb + 12));
    // The native command field has 16 bytes and the block supplies 12, so the remaining four must
    // be zeroed.
    for (std::size_t k = 12; k < sizeof native.sptd.Cdb; ++k)
        EXPECT_EQ(native.sptd.Cdb[k], 0) << "Cdb byte " << k;
}

TEST(NativePassThrough, TheDriversAnswerComesBackInTheBlock) {
    ScsiPassThroughDirect block = libraryBlock(0, 512);
    std::vector<std::uint8_t> data(512);
    NativePassThrough native;
    ASSERT_TRUE(toNativePassThrough(block, data, native));
    native.sptd.ScsiStatus = 2; // CHECK CONDITION
    native.sptd.SenseInfoLength = 18;
    // The request asked for 512, so reading 0 afterwards shows that the driver's count was copied
    // back.
    native.sptd.DataTransferLength = 0;
    // Every sense byte gets its own value, 0x70 to 0x8F, so checking the first and the last
    // catches a shifted or shortened copy.
    for (std::size_t k = 0; k < sizeof native.sense; ++k)
        native.sense[k] = static_cast<UCHAR>(0x70 + k);
    fromNativePassThrough(native, block);
    EXPECT_EQ(block.scsiStatus, 2);
    EXPECT_EQ(block.senseInfoLength, 18);
    EXPECT_EQ(static_cast<std::uint32_t>(block.dataTransferLength), 0u);
    EXPECT_EQ(block.sense[0], 0x70);
    EXPECT_EQ(block.sense[31], 0x70 + 31);
    EXPECT_EQ(block.cdb[0], kVendorWrite) << "the request's own fields stay";
    // Still the block's own offset: the native one must not leak back.
    EXPECT_EQ(static_cast<std::uint32_t>(block.senseInfoOffset), 48u);
}

TEST(NativePassThrough, ABlockAskingForMoreThanItsAreasIsRefused) {
    struct Case {
        const char* what;
        std::uint32_t transferLength;
        std::size_t dataSize;
        std::uint8_t cdbLength;
        std::uint8_t senseLength;
        bool ok;
    };
    // Limits are tried on both sides: 4096 bytes into 4096 pass, 4097 don't. A 13-byte command
    // would fit the native field but overruns the block's.
    const Case cases[] = {
        {"transfer as long as the buffer", 4096, 4096, 12, 24, true},
        {"no data at all", 0, 0, 12, 24, true},
        {"transfer longer than the buffer", 4097, 4096, 12, 24, false},
        {"transfer with no buffer", 512, 0, 12, 24, false},
        {"command longer than the block's 12 bytes", 512, 512, 13, 24, false},
        {"sense longer than the block's 32 bytes", 512, 512, 12, 33, false},
    };
    for (const Case& c : cases) {
        // A fresh valid block for each case, so a refusal comes from the changed lengths alone.
        ScsiPassThroughDirect block = libraryBlock(0, 512);
        block.dataTransferLength = c.transferLength;
        block.cdbLength = c.cdbLength;
        block.senseInfoLength = c.senseLength;
        std::vector<std::uint8_t> data(c.dataSize);
        NativePassThrough native;
        EXPECT_EQ(toNativePassThrough(block, data, native), c.ok) << c.what;
        if (c.ok && c.transferLength == 0) {
            // An empty vector's data() need not be null, so the null pointer has to be set on
            // purpose.
            EXPECT_EQ(native.sptd.DataBuffer, nullptr) << c.what;
        }
    }
}

} // namespace
} // namespace kov::test
