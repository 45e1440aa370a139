#pragma once
// The monitor's five driver messages (identify by position, device status, sector read,
// sector write, disk-to-disk copy) and the discovery of the driver's adapters by DOS name.
// Every operation opens the adapter, sends one message and closes the handle again, except
// the writes and copies: they go through a claim (platform/DiskClaim.h), the adapter handle
// that a resynchronisation or a rewrite holds for the whole change and that reaches only the
// positions it claimed.
#include "platform/DeviceIo.h"
#include "platform/DiskClaim.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kov::swapwatch {

// Results of ReadDiskSector.
inline constexpr std::uint32_t kSectorRead = 512;
inline constexpr std::uint32_t kSectorReadFailed = 0;
inline constexpr std::uint32_t kAdapterNotOpened = 1282;

inline constexpr std::uint8_t kFamilyNotFound = 255;
inline constexpr std::uint32_t kMaxCopySectors = 128;

struct IdentifyReply {
    std::array<char, 40> model{}; // words 27..46, high byte first, not terminated
    std::string capacityText;     // "%10.1f G"
    std::uint64_t sectors = 0;
    std::array<std::uint8_t, 512> identify{};
};

struct FoundAdapter {
    std::string devicePath; // "\\.\ScsiN:"
    std::string target;     // "\Device\Scsi\KovRaid21"
    std::uint8_t family = kFamilyNotFound;
};

class MonitorDriver {
public:
    explicit MonitorDriver(DeviceIo& io) : io_(io) {}

    DeviceIo& io() { return io_; }

    // True when the device control succeeded.
    bool IdentifyPosition(const std::string& devicePath, int position, IdentifyReply& reply);
    // Sends one identify on an already open handle (the scan's capacity pass).
    bool identifyOn(DeviceHandle handle, int position, std::array<std::uint8_t, 512>& identify);
    // `statusWord` is replaced by the reply; a failed control clears only its byte 2. False
    // only when the adapter cannot be opened.
    bool QueryDeviceStatus(const std::string& devicePath, int position,
                           std::array<std::uint8_t, 4>& statusWord);
    // The claim a change of `positions` on the adapter is written through (DeviceIo::
    // openClaim): when another program uses one of them, inUse() and busy() say which.
    DiskClaim ClaimPositions(const std::string& devicePath,
                             std::span<const std::uint8_t> positions);
    // kSectorRead, kSectorReadFailed or kAdapterNotOpened (also for a claim that holds
    // nothing).
    std::uint32_t ReadDiskSector(const std::string& devicePath, int position,
                                 std::span<std::uint8_t, 512> sector, std::uint32_t lba);
    std::uint32_t ReadDiskSector(const DiskClaim& claim, int position,
                                 std::span<std::uint8_t, 512> sector, std::uint32_t lba);
    // 512 on success, 0 otherwise. `data` holds at most 512 bytes.
    std::uint32_t WriteDiskSector(const DiskClaim& claim, int position,
                                  std::span<const std::uint8_t> data, std::uint32_t lba);
    // The driver copies `sectors` (1..128) sectors at `lba` from one position to the other.
    bool CopyDiskSectors(const DiskClaim& claim, int source, int destination, std::uint32_t lba,
                         std::uint32_t sectors);

    // The n-th (1-based) adapter whose DOS target names the driver.
    FoundAdapter FindAdapterByOrdinal(int ordinal);

private:
    DeviceIo& io_;
};

} // namespace kov::swapwatch
