#pragma once
// DeviceIo on Windows: DOS device names through QueryDosDeviceW, devices opened with
// CreateFileW and driven with DeviceIoControl. The three control codes of the driver pass as
// they are, except that the sector commands' 80-byte block (the 32-bit layout of
// SCSI_PASS_THROUGH_DIRECT, see WindowsScsi.h) is moved into the layout of the process's own
// width, with its data buffer's address, and the driver's answer moved back.
#include "platform/DeviceIo.h"

#include <map>
#include <mutex>
#include <vector>

namespace kov::win32 {

class Win32DeviceIo final : public DeviceIo {
public:
    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override;
    DeviceHandle open(std::string_view path, Access access) override;
    // The driver knows no claims: they are kept between the suite's programs, one named
    // kernel object per disk, "Global\KovRaid-Scsi<N>-<port>-<subport>", made by
    // CreateMutexW (ERROR_ALREADY_EXISTS: in use). The system closes a program's handles, and
    // an object goes with the last of them, however the program ends. A claiming handle's
    // pass-throughs to a position it does not hold come back with SCSI status 0x18 without
    // reaching the driver. A disk is named by its position: one replaced there while the
    // claim lasts stays held, and a program outside the suite is not kept off the disks.
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data = {}) override;
    void close(DeviceHandle handle) override;
    // When DeviceIo gains the flush a program asks of a disk, it is FlushFileBuffers on the
    // handle here: the disk's cache written out before the call returns.

private:
    struct Claim {
        std::vector<DiskPosition> disks;
        std::vector<void*> objects; // the named kernel objects (HANDLE)
    };
    // Whether a pass-through on `handle` to (port, subport) may go: any handle that claims
    // nothing, or a claim that holds that disk.
    bool claimLets(DeviceHandle handle, std::uint8_t port, std::uint8_t subport);

    bool passThrough(DeviceHandle handle, std::span<const std::uint8_t> in,
                     std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                     std::span<std::uint8_t> data);

    std::mutex mutex_;
    std::map<DeviceHandle, Claim> claims_;
};

} // namespace kov::win32
