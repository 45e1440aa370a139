#pragma once
// The platform's SCSI control requests and their fixed blocks, byte for byte.
#include "platform/driver/Endian.h"

#include <cstddef>
#include <cstdint>

namespace kov {

inline constexpr std::uint32_t IOCTL_SCSI_MINIPORT = 0x4D008;
inline constexpr std::uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
inline constexpr std::uint32_t IOCTL_SCSI_GET_ADDRESS = 0x41018;

// SRB_IO_CONTROL: header of every miniport control message.
struct SrbIoControl {
    Le32 headerLength;               // 0: 28
    std::array<char, 8> signature{}; // 4: "SCSIDISK", no terminator
    Le32 timeout;                    // 12
    Le32 controlCode;                // 16
    Le32 returnCode;                 // 20: never examined in a reply
    Le32 length;                     // 24
};
static_assert(sizeof(SrbIoControl) == 28);
static_assert(offsetof(SrbIoControl, controlCode) == 16);
static_assert(offsetof(SrbIoControl, length) == 24);

inline constexpr std::array<char, 8> kSrbSignature{'S', 'C', 'S', 'I', 'D', 'I', 'S', 'K'};

// SCSI_PASS_THROUGH_DIRECT with its 32-byte sense area: the 80-byte block of a vendor
// sector transfer. The data buffer travels beside the block (see DeviceIo::control).
struct ScsiPassThroughDirect {
    Le16 length;                      // 0: 44
    std::uint8_t scsiStatus = 0;      // 2: examined in the reply
    std::uint8_t pathId = 0;          // 3
    std::uint8_t targetId = 0;        // 4
    std::uint8_t lun = 0;             // 5
    std::uint8_t cdbLength = 0;       // 6: 12
    std::uint8_t senseInfoLength = 0; // 7: 24
    std::uint8_t dataIn = 0;          // 8: 1 read, 0 write
    std::array<std::uint8_t, 3> reserved9{};
    Le32 dataTransferLength;            // 12
    Le32 timeOutValue;                  // 16: seconds
    Le32 dataBuffer;                    // 20: 32-bit address field; unused by a 64-bit caller
    Le32 senseInfoOffset;               // 24: 48
    std::array<std::uint8_t, 12> cdb{}; // 28
    std::array<std::uint8_t, 8> reserved40{};
    std::array<std::uint8_t, 32> sense{}; // 48: not examined
};
static_assert(sizeof(ScsiPassThroughDirect) == 80);
static_assert(offsetof(ScsiPassThroughDirect, dataTransferLength) == 12);
static_assert(offsetof(ScsiPassThroughDirect, cdb) == 28);
static_assert(offsetof(ScsiPassThroughDirect, sense) == 48);

// SCSI status values a pass-through's block comes back with.
inline constexpr std::uint8_t kScsiCheckCondition = 0x02; // the transfer failed
// The disk is claimed by another writer, or the claiming handle does not hold it (DeviceIo::
// openClaim): refused before anything was read or written.
inline constexpr std::uint8_t kScsiReservationConflict = 0x18;

// SCSI_ADDRESS: reply of IOCTL_SCSI_GET_ADDRESS on a physical drive.
struct ScsiAddress {
    Le32 length;                 // 0: 8
    std::uint8_t portNumber = 0; // 4: the N of "ScsiN:"
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
};
static_assert(sizeof(ScsiAddress) == 8);

} // namespace kov
