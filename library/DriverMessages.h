#pragma once
// The driver's vendor control messages (utility message set) and the SCSI address query, as
// free functions over DeviceIo. Every control-message function takes an opened handle of the
// controller device and closes it before returning; an invalid handle sends nothing.
#include "platform/DeviceIo.h"
#include "platform/driver/KovMessages.h"
#include "platform/driver/ScsiIoctl.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kov {

// Results of IdentifyDevice, QueryArray and PortCommand. RefreshDevice and
// QueryControllerInfo return true for success instead.
inline constexpr int kCtlSuccess = 0;
inline constexpr int kCtlFailed = 1;
inline constexpr int kCtlInvalidHandle = 2;

inline constexpr std::size_t kIdentifyDataSize = 512;
using IdentifyData = std::array<std::uint8_t, kIdentifyDataSize>;

// What IdentifyDevice hands back. model and capacityText are cleared before anything is sent,
// so they are empty after a failure.
struct IdentifyReply {
    std::array<char, 40> model{};        // words 27..46, bytes swapped; not terminated
    std::array<char, 15> capacityText{}; // "%6.2f GB" of the disk's sectors, NUL-terminated
    // The sector count as the 32-bit counts of the configuration take it: 0xFFFFFFFF for a
    // disk of 2^32 sectors or more, which capacityOverflow then marks.
    std::uint32_t sectorCount = 0;
    bool capacityOverflow = false;
    IdentifyData data{};
};

using ControlBuffer = std::array<std::uint8_t, ctlmsg::kBufferSize>;

// The zero-filled 560-byte buffer with the SRB_IO_CONTROL envelope for `code`, bytes 40/41 and
// the command register set (0xEC for CTL_IDENTIFY_DEVICE).
ControlBuffer composeControlMessage(std::uint32_t code, std::uint8_t target, std::uint8_t subport);

// The request records the inventory sends: all 0xFF (an array query with bytes 8..11 at 0).
ArrayInfoRecord arrayQueryRequest();
ControllerInfoRecord controllerInfoRequest();
PortInfoRecord portQueryRequest();

int IdentifyDevice(DeviceIo& io, DeviceHandle handle, std::uint8_t port, std::uint8_t subport,
                   IdentifyReply& reply);
// `record` is sent as the request and replaced by the reply on success.
int QueryArray(DeviceIo& io, DeviceHandle handle, std::uint8_t arrayIndex, ArrayInfoRecord& record);
bool RefreshDevice(DeviceIo& io, DeviceHandle handle);
bool QueryControllerInfo(DeviceIo& io, DeviceHandle handle, ControllerInfoRecord& record);
int PortCommand(DeviceIo& io, DeviceHandle handle, std::uint8_t port, PortInfoRecord& record);

// IOCTL_SCSI_GET_ADDRESS on an opened physical drive. Unlike the control messages it leaves
// the handle open: the caller probes and closes the drive itself.
bool GetScsiAddress(DeviceIo& io, DeviceHandle handle, ScsiAddress& address);

} // namespace kov
