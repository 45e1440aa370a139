/*
 * Converts between an EventLogEntry and the bytes of one event-log record. Composing appends the
 * variable part behind a zeroed header, noting each offset as it goes, and fills in the header
 * last, when the total length is known. Reading goes the other way: it proves the lengths,
 * signature and offsets first, and only then decodes texts and data through them. Both directions
 * share the UTF-16 helpers' convention that a text ends in a zero unit, which is how the reader
 * finds where the next one starts.
 */
#include "platform/EventLogRecord.h"

#include <cstring>

namespace kov {
namespace {

constexpr std::size_t kHeaderSize = sizeof(EventLogRecordHeader);

// Rounds up to a multiple of 4: 57 becomes 60, and 60 stays 60.
std::uint32_t alignUp4(std::size_t n) {
    return static_cast<std::uint32_t>((n + 3) & ~std::size_t{3});
}

// UTF-8 to UTF-16LE bytes with a terminating zero character; false on malformed UTF-8.
bool appendUtf16(std::vector<std::uint8_t>& out, std::string_view text) {
    const auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        std::size_t n = 0;
        if (c < 0x80) {
            cp = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, n = 4;
        } else {
            return false;
        }
        // The lead byte promised n bytes; a sequence cut off by the end of the text is refused
        // before the loop below would read past it.
        if (i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Smallest code point that needs n bytes, indexed by n. It refuses overlong forms: C0 80
        // decodes to 0 with n = 2, below 0x80. Surrogate code points are refused too, since they
        // would be mistaken for halves of a pair in UTF-16.
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Above the 16-bit range a pair is written. U+1F600 leaves 0xF600 after the subtraction;
        // its upper bits 0x3D give D83D and its lower ten, 0x200, give DE00.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += n;
    }
    put(0);
    return true;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads a zero-terminated UTF-16LE string at `at` that must end before `end`; advances `at`
// past its terminator. A lone surrogate reads as U+FFFD.
bool readUtf16(std::span<const std::uint8_t> rec, std::size_t& at, std::size_t end,
               std::string& text) {
    text.clear();
    for (;;) {
        if (at + 2 > end)
            return false;
        std::uint32_t unit = loadLe16(rec.data() + at);
        at += 2;
        if (unit == 0)
            return true;
        // The second unit is consumed only when it completes a pair. Otherwise `at` stays on it,
        // so the next round reads it by itself and a terminator after a lone surrogate is still
        // seen.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 <= end) {
            const std::uint32_t low = loadLe16(rec.data() + at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                at += 2;
                appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        appendUtf8(text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
}

} // namespace

std::vector<std::uint8_t> composeEventLogRecord(const EventLogEntry& entry) {
    std::vector<std::uint8_t> rec(kHeaderSize, 0);
    if (!appendUtf16(rec, entry.source) || !appendUtf16(rec, entry.computer))
        return {};
    rec.resize(alignUp4(rec.size()), 0);
    // With a SID length of 0, this offset and the first string's are the same.
    const auto sidOffset = static_cast<std::uint32_t>(rec.size()); // no user SID
    const auto stringOffset = static_cast<std::uint32_t>(rec.size());
    for (const std::string& s : entry.strings)
        if (!appendUtf16(rec, s))
            return {};
    const auto dataOffset = static_cast<std::uint32_t>(rec.size());
    rec.insert(rec.end(), entry.data.begin(), entry.data.end());
    // Pads to 4 and adds room for the closing length. With empty names, no strings and one data
    // byte, the size goes 56, 60, 61, 64 and then 68, and the length is stored at 64.
    rec.resize(alignUp4(rec.size()) + 4, 0);
    // NumStrings is a 16-bit field, so a larger count could not be stored without being cut.
    if (rec.size() > kMaxEventLogRecord || entry.strings.size() > 0xFFFF)
        return {};
    const auto length = static_cast<std::uint32_t>(rec.size());
    EventLogRecordHeader h;
    h.Length = length;
    h.Reserved = kEventLogSignature;
    h.RecordNumber = entry.recordNumber;
    h.TimeGenerated = entry.timeGenerated;
    h.TimeWritten = entry.timeWritten;
    h.EventID = entry.eventId;
    h.EventType = entry.eventType;
    h.NumStrings = static_cast<std::uint16_t>(entry.strings.size());
    h.EventCategory = entry.eventCategory;
    h.ReservedFlags = 0;
    h.ClosingRecordNumber = 0;
    h.StringOffset = stringOffset;
    h.UserSidLength = 0;
    h.UserSidOffset = sidOffset;
    h.DataLength = static_cast<std::uint32_t>(entry.data.size());
    h.DataOffset = dataOffset;
    writeRecord(rec, 0, h);
    storeLe32(rec.data() + length - 4, length);
    return rec;
}

std::uint32_t eventLogRecordLength(std::span<const std::uint8_t> bytes) {
    return bytes.size() < 4 ? 0 : loadLe32(bytes.data());
}

std::optional<EventLogEntry> readEventLogRecord(std::span<const std::uint8_t> rec,
                                                std::string& error) {
    const auto fail = [&error](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    // Room for the header and the closing length must be certain before either is read; it also
    // keeps `length - 4` below from wrapping.
    if (rec.size() < kHeaderSize + 4)
        return fail("a record has at least " + std::to_string(kHeaderSize + 4) + " bytes, this " +
                    std::to_string(rec.size()));
    const auto h = readRecord<EventLogRecordHeader>(rec, 0);
    const std::uint32_t length = h.Length;
    if (length != rec.size())
        return fail("the record's length field says " + std::to_string(length) + " bytes, but " +
                    std::to_string(rec.size()) + " were given");
    if (length % 4 != 0 || length > kMaxEventLogRecord)
        return fail("the record's length " + std::to_string(length) +
                    " is not a multiple of 4 or is too large");
    if (h.Reserved != kEventLogSignature)
        return fail("the record lacks the \"LfLe\" signature at byte 4");
    if (loadLe32(rec.data() + length - 4) != length)
        return fail("the trailing length does not repeat the record's length");
    const std::size_t body = length - 4; // everything before the trailing length
    // Compares the size with what is left after the offset rather than adding the two, which could
    // wrap in 32 bits. With a body of 64, offset 60 takes at most 4 bytes, and offset 64 only an
    // empty range.
    const auto within = [body](std::uint32_t offset, std::uint32_t size) {
        return offset >= kHeaderSize && offset <= body && size <= body - offset;
    };
    if (!within(h.UserSidOffset, h.UserSidLength))
        return fail("the user SID lies outside the record");
    if (!within(h.DataOffset, h.DataLength))
        return fail("the binary data lie outside the record");
    // Only the start can be checked here, as the header gives no total size for the strings;
    // readUtf16 checks each one's end.
    if (!within(h.StringOffset, 0))
        return fail("the insertion strings start outside the record");

    EventLogEntry e;
    e.recordNumber = h.RecordNumber;
    e.timeGenerated = h.TimeGenerated;
    e.timeWritten = h.TimeWritten;
    e.eventId = h.EventID;
    e.eventType = h.EventType;
    e.eventCategory = h.EventCategory;
    // The two names have no offset fields: the source follows the header directly, and the
    // computer name begins where reading the source left `at`.
    std::size_t at = kHeaderSize;
    if (!readUtf16(rec, at, body, e.source) || !readUtf16(rec, at, body, e.computer))
        return fail("the source or computer name is not terminated inside the record");
    at = h.StringOffset;
    // A count too large for the record ends in a failure, because each string uses up at least its
    // two-byte terminator and so `at` soon reaches `body`.
    for (std::uint32_t i = 0; i < h.NumStrings; ++i) {
        std::string s;
        if (!readUtf16(rec, at, body, s))
            return fail("insertion string " + std::to_string(i + 1) +
                        " is not terminated inside the record");
        e.strings.push_back(std::move(s));
    }
    const auto data = rec.subspan(h.DataOffset, h.DataLength);
    e.data.assign(data.begin(), data.end());
    return e;
}

} // namespace kov
