// The driver's event-log records: what identifies them, and records from outside that are
// short, inconsistent or name nothing the monitor serves.
#include "swapwatch/EventRecord.h"
#include "platform/EventLogRecord.h"
#include "platform/driver/Endian.h"
#include "tests/swapwatch/FakeEventLog.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

using namespace swapwatch;

// The first digit of the name gives the high half of the adapter id and the second, less one, the
// low half: 29 gives 0x28. Without a second digit the id is 0xCF, and the families 0, 3 and 4
// return the adapter passed in.
TEST(EventRecord, DriverRecordsGiveAdapterPositionAndCode) {
    struct Case {
        const char* device;
        std::uint8_t adapterId;
    };
    // After a record of adapter 0x23: another family keeps that adapter.
    const Case cases[] = {
        {"\\Device\\Scsi\\KovRaid21", 0x20}, {"\\Device\\Scsi\\KovRaid29", 0x28},
        {"\\Device\\Scsi\\KovRaid11", 0x10}, {"\\Device\\Scsi\\KovRaid2", 0xCF},
        {"\\Device\\Scsi\\KovRaid", 0xCF},   {"\\Device\\Scsi\\KovRaid41", 0x23},
        {"\\Device\\Scsi\\KovRaid31", 0x23}, {"\\Device\\Scsi\\KovRaid01", 0x23},
    };
    for (const Case& c : cases) {
        const auto record = driverRecord(3, 12, c.device);
        const ParsedRecord parsed = parseEventRecord(record, 0x23);
        ASSERT_EQ(parsed.kind, RecordKind::Event) << c.device;
        EXPECT_EQ(parsed.event.adapterId, c.adapterId) << c.device;
        EXPECT_EQ(parsed.event.position, 3u);
        EXPECT_EQ(parsed.event.code, 12);
    }
}

// The emulated System log is read wide (UTF-16 strings): the same records give the same events.
TEST(EventRecord, WideRecordsGiveWhatTheirNarrowFormGives) {
    // The wide and the narrow record are both parsed with the default previous adapter, so the
    // family 4 name must agree as well.
    for (const char* device : {"\\Device\\Scsi\\KovRaid21", "\\Device\\Scsi\\KovRaid2",
                               "\\Device\\Scsi\\KovRaiD21", "\\Device\\Scsi\\KovRaid41"}) {
        EventLogEntry entry;
        entry.recordNumber = 7;
        entry.source = "kovraid4";
        entry.computer = "HOST";
        entry.strings = {device};
        entry.data.assign(56, 0);
        entry.data[44] = 3;
        entry.data[52] = 13;
        const ParsedRecord wide = parseEventRecord(composeEventLogRecord(entry));
        const ParsedRecord narrow = parseEventRecord(driverRecord(3, 13, device));
        ASSERT_EQ(wide.kind, narrow.kind) << device;
        // Without an event there are no fields to compare; that the kinds agree is the whole
        // check.
        if (narrow.kind != RecordKind::Event)
            continue;
        EXPECT_EQ(wide.event.adapterId, narrow.event.adapterId) << device;
        EXPECT_EQ(wide.event.position, 3u);
        EXPECT_EQ(wide.event.code, 13);
    }
}

// 4 is the first position past the ports and 255 the highest a byte holds. The kind matters to the
// watcher: it steps back over Other but stops at Ignored.
TEST(EventRecord, PositionBeyondThePortsIsIgnored) {
    EXPECT_EQ(parseEventRecord(driverRecord(4, 12)).kind, RecordKind::Ignored);
    EXPECT_EQ(parseEventRecord(driverRecord(255, 13)).kind, RecordKind::Ignored);
}

// Each case spoils one thing in a copy of a good record of 168 bytes, with its name at offset 71
// and its data at 103, so a refusal can be put down to that one change.
TEST(EventRecord, OtherAndMalformedRecordsAreRefused) {
    const auto good = driverRecord(1, 10);
    const std::uint32_t stringOffset = loadLe32(&good[36]);
    const std::uint32_t dataOffset = loadLe32(&good[52]);
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    const std::vector<Case> cases{
        {"another source",
         [](auto& r) {
             r = otherRecord();
         }},
        {"prefix in another case",
         [&](auto& r) {
             // Character 13 is the K after the third backslash.
             r[stringOffset + 13] = 'k';
         }},
        {"shorter than the fixed part",
         [](auto& r) {
             // The length field still says 168.
             r.resize(40);
         }},
        {"length field beyond the bytes read",
         [](auto& r) {
             storeLe32(&r[0], 5000);
         }},
        {"length field below the fixed part",
         [](auto& r) {
             storeLe32(&r[0], 20);
         }},
        {"no insertion strings",
         [](auto& r) {
             storeLe16(&r[26], 0);
         }},
        {"string offset beyond the record",
         [](auto& r) {
             // Adding the 22 characters of the name to this offset in 32 bits wraps to 6, which
             // looks like a place inside the record.
             storeLe32(&r[36], 0xFFFFFFF0);
         }},
        {"string offset inside the fixed part",
         [](auto& r) {
             storeLe32(&r[36], 8);
         }},
        {"data too short for the code",
         [](auto& r) {
             // 52 bytes end at byte 51, just before the code.
             storeLe32(&r[48], 52);
         }},
        {"data beyond the record",
         [&](auto& r) {
             storeLe32(&r[52], dataOffset + 4096);
         }},
        {"data offset that wraps",
         [](auto& r) {
             // Here the offset plus the 60 data bytes wraps to 59, below the record's length.
             storeLe32(&r[52], 0xFFFFFFFF);
         }},
        {"truncated before the data",
         [&](auto& r) {
             r.resize(dataOffset + 20);
             // The length field is made to agree with the 123 bytes left, so the data's end at 163
             // is what shows the cut.
             storeLe32(&r[0], static_cast<std::uint32_t>(r.size()));
         }},
        // "\" and its end read as one UTF-16 character, and the data after it as the rest of
        // the driver's name: the name must end before the data starts.
        {"a one-character string whose data reads on as the name",
         [](auto& r) {
             std::vector<std::uint8_t> data(60, 0);
             const std::string rest = "Device\\Scsi\\KovRaid21";
             // The 21 characters fill data bytes 0 to 41, which leaves bytes 44 and 52 free for a
             // valid position and code. Nothing but the name running into the data is wrong with
             // this record.
             for (std::size_t i = 0; i < rest.size(); ++i)
                 data[2 * i] = static_cast<std::uint8_t>(rest[i]);
             data[44] = 1;
             data[52] = 10;
             r = composeEventRecord({"\\"}, data);
         }},
    };
    for (const Case& c : cases) {
        auto record = good;
        c.spoil(record);
        EXPECT_EQ(parseEventRecord(record).kind, RecordKind::Other) << c.name;
    }
    // With no bytes at all there is not even a length field to read.
    EXPECT_EQ(parseEventRecord({}).kind, RecordKind::Other);
}

} // namespace
} // namespace kov::test
