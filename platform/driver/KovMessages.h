#pragma once
// The controller driver's vendor control messages and records (utility message set).
// Everything here is a wire format shared by the programs and the emulated driver.
#include "platform/driver/Endian.h"
#include "platform/driver/ScsiIoctl.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kov {

// Vendor control codes carried in SrbIoControl::controlCode.
inline constexpr std::uint32_t CTL_QUERY_ARRAY = 0x1B0531;
inline constexpr std::uint32_t CTL_REFRESH_DEVICE = 0x1B0535;
inline constexpr std::uint32_t CTL_IDENTIFY_DEVICE = 0x1B0536;
inline constexpr std::uint32_t CTL_QUERY_CONTROLLER = 0x1B0537;
inline constexpr std::uint32_t CTL_PORT_COMMAND = 0x1B0538;

// The 560-byte control-message buffer: SrbIoControl, then SENDCMDINPARAMS on the way in and
// SENDCMDOUTPARAMS on the way out; the reply record overwrites bytes 44 onward.
namespace ctlmsg {
inline constexpr std::size_t kBufferSize = 560;
inline constexpr std::size_t kIdentifyInputSize = 63;
inline constexpr std::uint32_t kTimeout = 10000;
inline constexpr std::uint32_t kLength = 532;
inline constexpr std::size_t kCommandRegister = 38; // 0xEC for IDENTIFY
inline constexpr std::size_t kTarget = 40;          // port or array index
inline constexpr std::size_t kSubport = 41;
inline constexpr std::size_t kRequestRecord = 64;
inline constexpr std::size_t kReplyRecord = 44;
inline constexpr std::uint8_t kAtaIdentify = 0xEC;
} // namespace ctlmsg

// Reply of CTL_QUERY_ARRAY.
struct MemberPosition {
    std::uint8_t port = 0xFF; // 0xFF: empty slot
    std::uint8_t subport = 0xFF;
};

struct ArrayInfoRecord {
    std::uint8_t exists = 0;               // 0
    std::uint8_t broken = 0;               // 1
    std::uint8_t unused2 = 0;              // 2
    std::uint8_t type = 0;                 // 3
    std::uint8_t runningType = 0;          // 4
    std::uint8_t memberCount = 0;          // 5
    std::uint8_t unused6 = 0;              // 6
    std::uint8_t setId = 0;                // 7
    Le32 capacity;                         // 8
    Le32 blockSize;                        // 12
    Le32 unused16;                         // 16
    std::array<MemberPosition, 4> members; // 20
    Le32 raid5LogStart;                    // 28
    Le32 raid5LogLength;                   // 32
    std::array<char, 40> name{};           // 36
    std::array<std::uint8_t, 8> unused76{};
};
static_assert(sizeof(ArrayInfoRecord) == 84);
static_assert(offsetof(ArrayInfoRecord, members) == 20);
static_assert(offsetof(ArrayInfoRecord, raid5LogStart) == 28);
static_assert(offsetof(ArrayInfoRecord, name) == 36);

// Reply of CTL_QUERY_CONTROLLER: three words; only word 1 is interpreted.
struct ControllerInfoRecord {
    std::array<Le32, 3> words;
};
static_assert(sizeof(ControllerInfoRecord) == 12);

inline constexpr std::uint8_t PORT_APPLY = 1;
inline constexpr std::uint8_t PORT_QUERY = 2;

// Request and reply of CTL_PORT_COMMAND.
struct PortInfoRecord {
    std::uint8_t subCommand = 0;       // 0
    std::uint8_t subportCount = 0;     // 1
    std::uint8_t pmAttached = 0;       // 2
    std::uint8_t ncqSupported = 0;     // 3
    std::uint8_t NCQEnable = 0;        // 4
    std::uint8_t pmSupported = 0;      // 5
    std::uint8_t PartialEnable = 0;    // 6
    std::uint8_t ICCPartialEnable = 0; // 7
    std::uint8_t ICCPartialTimer = 0;  // 8
    std::uint8_t SlumberEnable = 0;    // 9
    std::uint8_t ICCSlumberEnable = 0; // 10
    std::uint8_t ICCSlumberTimer = 0;  // 11
    std::uint8_t pmExtra = 0;          // 12
    std::uint8_t reenumerate = 0;      // 13
};
static_assert(sizeof(PortInfoRecord) == 14);

// Vendor sector commands in the 12-byte CDB of the pass-through block.
inline constexpr std::uint8_t kVendorRead = 0x60;
inline constexpr std::uint8_t kVendorWrite = 0x61;

namespace vendorcdb {
inline constexpr std::size_t kOpcode = 0;
inline constexpr std::size_t kFixed = 1; // always 2
inline constexpr std::size_t kLba = 2;   // 32 bits, most significant byte first
inline constexpr std::size_t kPort = 6;
inline constexpr std::size_t kCountHigh = 7; // bits 8..15 of the byte count
inline constexpr std::size_t kCountLow = 8;  // always 0
inline constexpr std::size_t kSubport = 10;
} // namespace vendorcdb

} // namespace kov
