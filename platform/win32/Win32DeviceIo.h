#pragma once
// DeviceIo on Windows: DOS device names through QueryDosDeviceW, devices opened with
// CreateFileW and driven with DeviceIoControl. The three control codes of the driver pass as
// they are, except that the sector commands' 80-byte block (the 32-bit layout of
// SCSI_PASS_THROUGH_DIRECT, see WindowsScsi.h) is moved into the layout of the process's own
// width, with its data buffer's address, and the driver's answer moved back.
#include "platform/DeviceIo.h"

namespace kov::win32 {

class Win32DeviceIo final : public DeviceIo {
public:
    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override;
    DeviceHandle open(std::string_view path, Access access) override;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data = {}) override;
    void close(DeviceHandle handle) override;
    // When DeviceIo gains the flush a program asks of a disk, it is FlushFileBuffers on the
    // handle here: the disk's cache written out before the call returns.

private:
    bool passThrough(DeviceHandle handle, std::span<const std::uint8_t> in,
                     std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                     std::span<std::uint8_t> data);
};

} // namespace kov::win32
