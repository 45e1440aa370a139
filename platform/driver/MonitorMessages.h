#pragma once
// The hot-plug monitor's older driver message set: identify by device position, device
// status, and sector read / write / disk-to-disk copy inside the miniport control envelope.
// Offsets are from the start of the whole buffer.
#include <cstddef>
#include <cstdint>

namespace kov {

inline constexpr std::uint32_t CTL_IDENTIFY_POSITION = 0x1B0501;
inline constexpr std::uint32_t CTL_DEVICE_STATUS = 0x1B0530;
inline constexpr std::uint32_t CTL_PASS_THROUGH = 0x4D014;

namespace monmsg {
inline constexpr std::uint32_t kTimeout = 10;
inline constexpr std::uint32_t kWriteTimeout = 1000; // write and copy
inline constexpr std::uint32_t kLength = 532;        // identify, device status
inline constexpr std::uint32_t kReadLength = 546;    // read, copy
inline constexpr std::uint32_t kWriteLength = 512;
inline constexpr std::size_t kBufferSize = 560; // identify, device status
inline constexpr std::size_t kIdentifyInputSize = 63;
inline constexpr std::size_t kPassBufferSize = 624; // read, write, copy (in and out)

inline constexpr std::size_t kCommandRegister = 38; // 0xEC for identify
inline constexpr std::size_t kPosition = 40;        // identify, device status
inline constexpr std::size_t kStatusIn = 64;        // device status word, request
inline constexpr std::size_t kStatusOut = 44;       // device status word, reply
inline constexpr std::size_t kIdentifyReply = 44;

// Pass-through request block (SCSI_PASS_THROUGH_DIRECT layout from byte 64).
inline constexpr std::size_t kBufferSizeField = 28; // 561
inline constexpr std::uint32_t kBufferSizeValue = 561;
inline constexpr std::size_t kPassPosition = 68; // position; copy: source position
inline constexpr std::size_t kPassTarget = 69;   // copy: destination position
inline constexpr std::size_t kCdbLength = 70;    // 10
inline constexpr std::size_t kDataIn = 72;       // 1 read, 0 write, 4 copy
inline constexpr std::size_t kByteCount = 76;    // byte count; copy: sectors x 512
inline constexpr std::size_t kTimeOutValue = 80; // 10; copy: destination LBA
inline constexpr std::size_t kOpcode = 92;       // 0x28 READ(10), 0x2A WRITE(10)
inline constexpr std::size_t kLba = 94;          // big-endian
inline constexpr std::size_t kSectorCount = 100; // low 8 bits
inline constexpr std::size_t kTag = 108;         // kConfigMagic
inline constexpr std::size_t kWriteData = 112;
inline constexpr std::size_t kReadData = 68;

inline constexpr std::uint8_t kDataInRead = 1;
inline constexpr std::uint8_t kDataInWrite = 0;
inline constexpr std::uint8_t kDataInCopy = 4;
inline constexpr std::uint8_t kRead10 = 0x28;
inline constexpr std::uint8_t kWrite10 = 0x2A;

// Success rules: bytes returned by the driver.
inline constexpr std::uint32_t kReadReturned = 580;
inline constexpr std::uint32_t kWriteReturned = 512;
inline constexpr std::uint32_t kCopyReturned = 512;
} // namespace monmsg

} // namespace kov
