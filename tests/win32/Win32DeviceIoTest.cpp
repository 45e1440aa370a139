// The Windows DeviceIo where a machine without the controller can show it: device names,
// opening, a control on what is not a SCSI device, and the pass-through's refusals before
// anything reaches the driver.
#include "platform/win32/NativePassThrough.h" // first: the SDK's control-code macros go

#include "platform/win32/Win32DeviceIo.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <vector>

namespace kov::test {
namespace {

TEST(Win32DeviceIo, AMissingDeviceNameIsNoTargetAndLeavesTheBufferAsItWas) {
    win32::Win32DeviceIo io;
    std::array<char, 64> target;
    target.fill('x');
    for (const char* name : {"Scsi0:", "Scsi6:", "NoSuchDevice:"})
        EXPECT_FALSE(io.queryDosDevice(name, target)) << name;
    EXPECT_EQ(target[0], 'x');
}

TEST(Win32DeviceIo, ADeviceNameGivesItsTargetTerminated) {
    win32::Win32DeviceIo io;
    std::array<char, 64> target;
    target.fill('x');
    ASSERT_TRUE(io.queryDosDevice("C:", target));
    const std::string text(target.data());
    EXPECT_FALSE(text.empty());
    EXPECT_LT(text.size(), target.size()) << "terminated inside the buffer";
}

TEST(Win32DeviceIo, NoControllerOpensAndNothingIsSentOnTheInvalidHandle) {
    win32::Win32DeviceIo io;
    EXPECT_EQ(io.open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    EXPECT_EQ(io.open("\\\\.\\PhysicalDrive99", Access::Read), kInvalidHandle);
    std::vector<std::uint8_t> buffer(560);
    std::uint32_t returned = 7;
    EXPECT_FALSE(io.control(kInvalidHandle, IOCTL_SCSI_MINIPORT, buffer, buffer, returned));
    EXPECT_EQ(returned, 0u);
    io.close(kInvalidHandle); // nothing to close, no failure
}

// A claim needs a controller: a path that does not open, or a file that is none, claims
// nothing and leaves no handle open.
TEST(Win32DeviceIo, AClaimWithoutAControllerOpensNothing) {
    TempFolder folder("kov-claim");
    const auto file = folder.path() / "not-a-disk";
    std::ofstream(file) << "data";
    win32::Win32DeviceIo io;
    for (const std::string& path : {std::string("\\\\.\\Scsi0:"), file.string()}) {
        const ClaimedOpen claimed = io.openClaim(path, std::array{DiskPosition{0, 0}});
        EXPECT_EQ(claimed.refusal, ClaimRefusal::OpenFailed) << path;
        EXPECT_EQ(claimed.handle, kInvalidHandle) << path;
    }
    std::filesystem::remove(file); // removable: the claim's open was closed
    EXPECT_FALSE(std::filesystem::exists(file));
}

// A regular file opens like a device but answers no SCSI request: the controls fail, and a
// pass-through whose block asks for more than the data buffer is refused before the call.
TEST(Win32DeviceIo, ControlsOnAFileFailAndAnOversizedTransferIsRefusedUnsent) {
    TempFolder folder("kov-deviceio");
    const auto file = folder.path() / "not-a-disk";
    std::ofstream(file) << "data";
    win32::Win32DeviceIo io;
    const DeviceHandle handle = io.open(file.string(), Access::ReadWrite);
    ASSERT_NE(handle, kInvalidHandle);
    std::vector<std::uint8_t> message(560);
    std::uint32_t returned = 0;
    EXPECT_FALSE(io.control(handle, IOCTL_SCSI_MINIPORT, message, message, returned));

    ScsiPassThroughDirect block;
    block.length = static_cast<std::uint16_t>(44);
    block.cdbLength = 12;
    block.dataIn = 1;
    block.dataTransferLength = 1024u;
    std::vector<std::uint8_t> bytes(sizeof block);
    writeRecord(std::span<std::uint8_t>(bytes), 0, block);
    std::vector<std::uint8_t> data(512, 0xEE);
    SetLastError(0);
    EXPECT_FALSE(io.control(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, bytes, bytes, returned, data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(data, std::vector<std::uint8_t>(512, 0xEE));

    block.dataTransferLength = 512u;
    writeRecord(std::span<std::uint8_t>(bytes), 0, block);
    EXPECT_FALSE(io.control(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, bytes, bytes, returned, data))
        << "a file is no SCSI device";
    std::vector<std::uint8_t> shortBlock(40);
    EXPECT_FALSE(
        io.control(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, shortBlock, shortBlock, returned, data));
    io.close(handle);
}

} // namespace
} // namespace kov::test
