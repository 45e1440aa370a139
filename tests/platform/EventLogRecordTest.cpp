/*
 * Checks composing and reading of event log records against one record held in two independent
 * forms: driverEntry gives its fields, driverRecordBytes its bytes placed by hand. Composing the
 * first must give the second and reading the second must give the first, so a layout mistake
 * shared by both functions cannot cancel out. The malformed cases damage those same bytes and look
 * for the matching word in the error text.
 */
#include "platform/EventLogRecord.h"

#include <gtest/gtest.h>

#include <functional>

namespace kov {
namespace {

// Lowest byte first: 0x5F000001 is stored as 01 00 00 5F. It overwrites in place, so the buffer
// must already reach at + 4.
void le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void le16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// ASCII text as UTF-16LE with its terminating zero; returns the offset after it.
std::size_t utf16(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
    for (char c : s) {
        b[at++] = static_cast<std::uint8_t>(c);
        b[at++] = 0;
    }
    // Steps over a terminator that is not written here, so the buffer must already be zero at that
    // place.
    return at + 2;
}

EventLogEntry driverEntry() {
    EventLogEntry e;
    e.recordNumber = 7;
    e.timeGenerated = 0x5F000001;
    e.timeWritten = 0x5F000002;
    e.eventId = 12;
    e.eventType = 4;
    e.eventCategory = 3;
    e.source = "kovraid4";
    e.computer = "PC";
    e.strings = {"\\Device\\Scsi\\KovRaid21"};
    e.data.assign(56, 0);
    e.data[44] = 3;
    e.data[52] = 12;
    return e;
}

// The same record, laid out by hand: header, "kovraid4" (18 bytes) at 56, "PC" (6) at 74,
// padding to 80, the insertion string (46) at 80, 56 data bytes at 126, padding to 184 and the
// trailing length.
std::vector<std::uint8_t> driverRecordBytes() {
    std::vector<std::uint8_t> b(188, 0);
    le32(b, 0, 188);
    b[4] = 'L', b[5] = 'f', b[6] = 'L', b[7] = 'e';
    le32(b, 8, 7);
    le32(b, 12, 0x5F000001);
    le32(b, 16, 0x5F000002);
    le32(b, 20, 12);
    le16(b, 24, 4);
    le16(b, 26, 1);
    le16(b, 28, 3);
    le32(b, 36, 80); // StringOffset
    le32(b, 44, 80); // UserSidOffset, no SID
    le32(b, 48, 56);
    le32(b, 52, 126); // DataOffset
    EXPECT_EQ(utf16(b, 56, "kovraid4"), 74u);
    EXPECT_EQ(utf16(b, 74, "PC"), 80u);
    EXPECT_EQ(utf16(b, 80, "\\Device\\Scsi\\KovRaid21"), 126u);
    b[126 + 44] = 3;
    b[126 + 52] = 12;
    le32(b, 184, 188);
    return b;
}

TEST(EventLogRecord, ComposesThePlatformLayoutByteForByte) {
    const auto rec = composeEventLogRecord(driverEntry());
    const auto expected = driverRecordBytes();
    // Must stop the test on a mismatch, because the loop indexes both buffers by the size of one.
    ASSERT_EQ(rec.size(), expected.size());
    for (std::size_t i = 0; i < rec.size(); ++i)
        EXPECT_EQ(rec[i], expected[i]) << "byte " << i;
}

TEST(EventLogRecord, ReadsWhatItComposes) {
    std::string why;
    const auto e = readEventLogRecord(driverRecordBytes(), why);
    ASSERT_TRUE(e) << why;
    EXPECT_EQ(*e, driverEntry());

    EventLogEntry other;
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows. The four-byte character becomes a surrogate pair in UTF-16, and the empty insertion
    // string must come back as an entry of its own.
    other.source = "Gr\xc3\xbc\xc3\x9f"
                   "e \xf0\x9f\x92\xbe"; // two-byte and four-byte characters
    other.strings = {"", "second"};
    const auto rec = composeEventLogRecord(other);
    ASSERT_EQ(rec.size() % 4, 0u);
    const auto back = readEventLogRecord(rec, why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, other);
}

TEST(EventLogRecord, RefusesWhatItCannotCompose) {
    EventLogEntry e;
    // The byte 0xFF never occurs in UTF-8, so the source cannot be converted. An empty result is
    // how composing reports refusal.
    e.source = "\xff";
    EXPECT_TRUE(composeEventLogRecord(e).empty());
    e.source = "ok";
    // The data alone reaches the limit, and the header and names push the record beyond it.
    e.data.assign(kMaxEventLogRecord, 0);
    EXPECT_TRUE(composeEventLogRecord(e).empty());
}

// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* reason; // a word of the error text
};

class MalformedRecord : public ::testing::TestWithParam<Damage> {};

TEST_P(MalformedRecord, IsRefusedWithItsReason) {
    auto rec = driverRecordBytes();
    GetParam().apply(rec);
    std::string why;
    EXPECT_FALSE(readEventLogRecord(rec, why));
    EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
}

// The numbers isolate one check each. 192 is a multiple of 4, so only its disagreement with the
// 188 bytes counts; 187 is set in both places, so only the alignment is wrong. Offset 0xFFFFFFF0
// plus 56 wraps to 40 in 32 bits, which would look as if it lay inside the record. Forty strings
// cannot fit: the data bytes from 126 to 184 hold just 29 two-byte units to end a string.
INSTANTIATE_TEST_SUITE_P(
    EventLogRecord, MalformedRecord,
    ::testing::Values(
        Damage{"TooShort", [](auto& b) { b.resize(40); }, "at least"},
        Damage{"LengthDisagrees", [](auto& b) { le32(b, 0, 192); }, "length field"},
        Damage{"UnalignedLength",
               [](auto& b) {
                   b.resize(187);
                   le32(b, 0, 187);
               },
               "multiple of 4"},
        Damage{"Signature", [](auto& b) { b[4] = 'X'; }, "signature"},
        Damage{"TrailingLength", [](auto& b) { le32(b, 184, 180); }, "trailing"},
        Damage{"DataPastTheEnd", [](auto& b) { le32(b, 48, 1000); }, "binary data"},
        Damage{"DataInTheHeader", [](auto& b) { le32(b, 52, 20); }, "binary data"},
        Damage{"DataOffsetWraps", [](auto& b) { le32(b, 52, 0xFFFFFFF0); }, "binary data"},
        Damage{"SidPastTheEnd", [](auto& b) { le32(b, 40, 200); }, "SID"},
        Damage{"StringsPastTheEnd", [](auto& b) { le32(b, 36, 188); }, "insertion strings"},
        Damage{"UnterminatedString",
               [](auto& b) {
                   le16(b, 26, 1);
                   le32(b, 36, 176); // the last string runs into the trailing length
                   // Fills the last four units before 184. A scan that ran on would read the
                   // length 188 as 0x00BC and then 0x0000, and take that zero for the terminator.
                   b[176] = b[178] = b[180] = b[182] = 'x';
               },
               "not terminated"},
        Damage{"MoreStringsThanThereAre", [](auto& b) { le16(b, 26, 40); }, "not terminated"},
        Damage{"UnterminatedSource",
               [](auto& b) {
                   // Leaves no zero unit between the source name's start and the trailing length.
                   for (std::size_t i = 56; i < 184; i += 2)
                       b[i] = 'a', b[i + 1] = 0;
               },
               "source"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kov
