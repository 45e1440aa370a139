#pragma once
// The platform's event-log record, byte for byte (all fields little-endian):
//
//   0 Length              u32  whole record, a multiple of 4
//   4 Reserved            u32  the signature "LfLe" (0x654C664C)
//   8 RecordNumber        u32
//  12 TimeGenerated       u32  seconds since 1970-01-01 UTC
//  16 TimeWritten         u32
//  20 EventID             u32
//  24 EventType           u16
//  26 NumStrings          u16
//  28 EventCategory       u16
//  30 ReservedFlags       u16
//  32 ClosingRecordNumber u32
//  36 StringOffset        u32  first insertion string
//  40 UserSidLength       u32
//  44 UserSidOffset       u32
//  48 DataLength          u32
//  52 DataOffset          u32
//  56 source name, computer name (UTF-16LE, each ending in a zero character), padding to 4,
//     the user SID, the insertion strings (UTF-16LE, zero-terminated), the binary data,
//     padding to 4, and Length once more.
//
// The composer builds records; the reader checks one that came from outside and refuses a
// malformed one with the reason.
#include "platform/driver/Endian.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

inline constexpr std::uint32_t kEventLogSignature = 0x654C664C; // "LfLe"

enum class EventType : std::uint16_t {
    Error = 1,
    Warning = 2,
    Information = 4,
    AuditSuccess = 8,
    AuditFailure = 16,
};

// The fixed part of a record.
struct EventLogRecordHeader {
    Le32 Length;              // 0
    Le32 Reserved;            // 4
    Le32 RecordNumber;        // 8
    Le32 TimeGenerated;       // 12
    Le32 TimeWritten;         // 16
    Le32 EventID;             // 20
    Le16 EventType;           // 24
    Le16 NumStrings;          // 26
    Le16 EventCategory;       // 28
    Le16 ReservedFlags;       // 30
    Le32 ClosingRecordNumber; // 32
    Le32 StringOffset;        // 36
    Le32 UserSidLength;       // 40
    Le32 UserSidOffset;       // 44
    Le32 DataLength;          // 48
    Le32 DataOffset;          // 52
};
static_assert(sizeof(EventLogRecordHeader) == 56);
static_assert(offsetof(EventLogRecordHeader, StringOffset) == 36);
static_assert(offsetof(EventLogRecordHeader, DataOffset) == 52);

// A record's contents; texts in UTF-8 here, UTF-16LE in the record.
struct EventLogEntry {
    std::uint32_t recordNumber = 0;
    std::uint32_t timeGenerated = 0;
    std::uint32_t timeWritten = 0;
    std::uint32_t eventId = 0;
    std::uint16_t eventType = static_cast<std::uint16_t>(EventType::Information);
    std::uint16_t eventCategory = 0;
    std::string source;
    std::string computer;
    std::vector<std::string> strings;
    std::vector<std::uint8_t> data;
    friend bool operator==(const EventLogEntry&, const EventLogEntry&) = default;
};

// Longest record the composer builds and the reader accepts.
inline constexpr std::uint32_t kMaxEventLogRecord = 0x10000;

// The record of `entry`; empty when it would exceed kMaxEventLogRecord or a text is not UTF-8.
std::vector<std::uint8_t> composeEventLogRecord(const EventLogEntry& entry);

// Reads the record that starts at record[0] and fills exactly `record` (its Length). nullopt
// and `error` (why) when it is not a well-formed record.
std::optional<EventLogEntry> readEventLogRecord(std::span<const std::uint8_t> record,
                                                std::string& error);

// The Length field of a record starting at `bytes` (0 when fewer than 4 bytes are given).
std::uint32_t eventLogRecordLength(std::span<const std::uint8_t> bytes);

} // namespace kov
