// One record of the System event log, as the platform's reader checks it and as the monitor
// picks the driver's hot-plug records out of the log (strings narrow or UTF-16).
//
// Input: the bytes of the record, as they are. Checked beyond "no crash": a refused record
// has a reason; what the reader accepts composes back (where it fits) to a record that reads
// the same; and the monitor makes the same of a record whether its strings are narrow or
// UTF-16.
#include "fuzz/FuzzCheck.h"
#include "platform/EventLogRecord.h"
#include "platform/driver/Endian.h"
#include "swapwatch/EventRecord.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kov;

// The record with 8-bit strings, as the platform's narrow read gives it.
std::vector<std::uint8_t> narrowRecord(const EventLogEntry& e) {
    std::vector<std::uint8_t> r(sizeof(EventLogRecordHeader), 0);
    const auto append = [&r](const std::string& s) {
        r.insert(r.end(), s.begin(), s.end());
        r.push_back(0);
    };
    append(e.source);
    append(e.computer);
    const auto stringOffset = static_cast<std::uint32_t>(r.size());
    for (const std::string& s : e.strings)
        append(s);
    const auto dataOffset = static_cast<std::uint32_t>(r.size());
    r.insert(r.end(), e.data.begin(), e.data.end());
    r.resize(((r.size() + 3) & ~std::size_t{3}) + 4, 0);
    const auto length = static_cast<std::uint32_t>(r.size());
    storeLe32(&r[0], length);
    storeLe32(&r[4], kEventLogSignature);
    storeLe16(&r[26], static_cast<std::uint16_t>(e.strings.size()));
    storeLe32(&r[36], stringOffset);
    storeLe32(&r[48], static_cast<std::uint32_t>(e.data.size()));
    storeLe32(&r[52], dataOffset);
    storeLe32(&r[length - 4], length);
    return r;
}

bool sameParse(const swapwatch::ParsedRecord& a, const swapwatch::ParsedRecord& b) {
    return a.kind == b.kind &&
           (a.kind == swapwatch::RecordKind::Other ||
            (a.event.adapterId == b.event.adapterId && a.event.position == b.event.position &&
             a.event.code == b.event.code));
}

bool ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)swapwatch::parseEventRecord(bytes);
    (void)eventLogRecordLength(bytes);

    std::string error;
    const auto entry = readEventLogRecord(bytes, error);
    if (!entry) {
        fuzz::check(!error.empty(), "a record refused without a reason");
        return 0;
    }
    const std::vector<std::uint8_t> composed = composeEventLogRecord(*entry);
    if (composed.empty())
        return 0; // its strings, read again from overlapping places, no longer fit a record
    const auto again = readEventLogRecord(composed, error);
    fuzz::check(again && *again == *entry, "a composed record reads differently");

    // The monitor reads the emulated log wide and the platform's narrow: the same record must
    // mean the same either way (where its strings have a narrow form at all).
    if (!entry->strings.empty() && ascii(entry->strings[0]))
        fuzz::check(sameParse(swapwatch::parseEventRecord(composed),
                              swapwatch::parseEventRecord(narrowRecord(*entry))),
                    "the monitor reads a record differently in its narrow form");
    return 0;
}
