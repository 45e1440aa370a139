#pragma once
// The driver's hot-plug records in the System event log: which adapter, which device position,
// which event. Records come from outside the program and are checked before any field is used.
#include <cstdint>
#include <span>

namespace kov::swapwatch {

// Event codes.
inline constexpr std::uint8_t kSafelyRemoved = 10;
inline constexpr std::uint8_t kPluggedIn = 12;
inline constexpr std::uint8_t kPluggedOutUnsafely = 13;
inline constexpr std::uint8_t kUnstable = 14;

// adapterId of a record whose device name carries no instance digit.
inline constexpr std::uint8_t kNoInstanceAdapterId = 0xCF;

struct PlugEvent {
    std::uint8_t adapterId = 0;
    std::uint32_t position = 0; // 0 to 3: channel = position >> 1, drive = position & 1
    std::uint8_t code = 0;
};

// The fields of the platform's event-log record (EVENTLOGRECORD, strings in 8-bit
// characters) that the watcher reads.
namespace evrec {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kRecordNumber = 8;
inline constexpr std::size_t kNumStrings = 26;
inline constexpr std::size_t kStringOffset = 36;
inline constexpr std::size_t kDataLength = 48;
inline constexpr std::size_t kDataOffset = 52;
inline constexpr std::size_t kFixedPart = 56; // the fixed fields before the source name
inline constexpr std::size_t kDataPosition = 44;
inline constexpr std::size_t kDataCode = 52;
inline constexpr std::size_t kMaxRecord = 1024; // the watcher's read buffer
} // namespace evrec

inline constexpr char kDriverDevicePrefix[] = "\\Device\\Scsi\\KovRaid"; // 20 characters

enum class RecordKind {
    Other,   // not the driver's, or too short or inconsistent to be one of its records
    Ignored, // the driver's, naming a device position that does not exist
    Event,
};

struct ParsedRecord {
    RecordKind kind = RecordKind::Other;
    PlugEvent event;
};

// `previousAdapterId` is the adapter of the driver's record before: a record of another family
// than 1 or 2 keeps it (one event record, overwritten by each record of the driver's).
ParsedRecord parseEventRecord(std::span<const std::uint8_t> record,
                              std::uint8_t previousAdapterId = 0);

} // namespace kov::swapwatch
