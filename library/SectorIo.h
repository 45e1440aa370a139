#pragma once
// Vendor sector transfers through a controller's physical drive, and the fresh boot sector.
// Reads go through the drive's path, opened for the one request, or through a writer's claim;
// writes only through a claim (platform/DiskClaim.h): the handle that writer holds for its
// whole change, which reaches the controller it was opened on and only the disks it holds.
#include "library/PlatformServices.h"
#include "platform/DiskClaim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kov {

// Reads destination.size() bytes (a multiple of 512, at most 65536) from sector `lba` of the
// disk at (port, subport). The destination is written only on success, except when it lies in
// a buffer the device lent (DeviceIo::lendTransferBuffer): the driver then fills it in place,
// with no copy, and a failed read may leave anything there. Another byte count, an empty
// path, or a claim that holds nothing (or was opened on another device), fails without a
// request. A buffer that cannot be allocated is reported in a message box.
bool ReadSectors(const PlatformServices& services, std::string_view physicalDrivePath,
                 std::uint8_t port, std::uint8_t subport, std::span<std::uint8_t> destination,
                 std::uint32_t lba);
bool ReadSectors(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                 std::uint8_t subport, std::span<std::uint8_t> destination, std::uint32_t lba);
bool WriteSectors(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                  std::uint8_t subport, std::span<const std::uint8_t> source, std::uint32_t lba);

// One read or write of a TransferSectors.
struct SectorTransfer {
    bool read = true;
    std::uint8_t port = 0;
    std::uint8_t subport = 0;
    std::span<std::uint8_t> bytes; // filled by a read, sent by a write
    std::uint32_t lba = 0;
    // A read whose bytes only a later write of the same call uses: they may go there without
    // reaching `bytes`.
    bool scratch = false;
};

// The most transfers a TransferSectors hands the device as one call.
inline constexpr std::size_t kMaxTransfersPerCall = 8;

// ReadSectors or WriteSectors for each transfer in turn, stopping at the first that fails;
// returns how many succeeded. When every buffer lies in memory the device lent and there are at
// most kMaxTransfersPerCall, they go to it as one call (DeviceIo::controlSequence): reads and
// the writes of what they read cost one round, and `meanwhile` runs while the device works on
// them. Otherwise `meanwhile` runs first. It runs once in either case, and must not touch the
// transfers' buffers nor the device.
std::size_t TransferSectors(const PlatformServices& services, const DiskClaim& claim,
                            std::span<const SectorTransfer> transfers,
                            const std::function<void()>& meanwhile = {});

// Disk signature (bytes 440..443 of sector 0) that a fresh boot sector gets for a position.
std::uint32_t diskSignatureFor(std::uint8_t port, std::uint8_t subport);
// The fresh sector 0 for a position: no partitions, its disk signature, 0x55AA.
std::array<std::uint8_t, 512> freshBootSector(std::uint8_t port, std::uint8_t subport);
// Writes a fresh sector 0: no partitions, the position's disk signature, 0x55AA.
bool stampBootSector(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                     std::uint8_t subport);

} // namespace kov
