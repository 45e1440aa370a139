// The Windows event log as far as the machine under the tests implements it. Wine opens the
// logs and answers the count, the oldest number, the change notification and the clear, but
// keeps no records: a record written is never read back (the README says so). On Windows the
// test writes a record of its own to the Application log and reads it back whole.
#include "platform/win32/Win32EventLog.h"

#include "platform/EventLogRecord.h"
#include "tests/win32/Wine.h"

#include <gtest/gtest.h>

#include <vector>

namespace kov::test {
namespace {

// Another platform's change event: the Windows log cannot signal it.
class ForeignEvent final : public ChangeEvent {
public:
    WaitResult wait(std::chrono::milliseconds) override { return WaitResult::Failed; }
    bool reset() override { return true; }
    void set() override {}
};

TEST(Win32EventLog, TheSystemLogOpensAndAnUnknownLogDoesNot) {
    win32::Win32EventLog events;
    EventLogHandle log = kNoEventLog;
    EXPECT_FALSE(events.open("No Such Log", log)) << "not the Application log in its place";
    EXPECT_EQ(log, kNoEventLog);
    ASSERT_TRUE(events.open("System", log));
    std::uint32_t count = 0xFFFFFFFF;
    std::uint32_t oldest = 0xFFFFFFFF;
    EXPECT_TRUE(events.numberOfRecords(log, count));
    EXPECT_TRUE(events.oldestRecord(log, oldest));
    events.close(log);
    EXPECT_FALSE(events.numberOfRecords(log, count)) << "a closed log";
}

TEST(Win32EventLog, TheChangeEventIsManualResetAndOnlyTheLogsOwnIsTaken) {
    win32::Win32EventLog events;
    EventLogHandle log = kNoEventLog;
    ASSERT_TRUE(events.open("System", log));
    const auto event = events.createEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::TimedOut);
    event->set(); // as a watcher's owner does to end its wait
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::Signalled);
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::Signalled);
    EXPECT_TRUE(event->reset());
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::TimedOut);
    EXPECT_TRUE(events.notifyChange(log, *event));
    ForeignEvent foreign;
    EXPECT_FALSE(events.notifyChange(log, foreign));
    events.close(log);
}

// An open log with its record count and oldest number.
struct OpenLog {
    explicit OpenLog(const char* name) {
        EXPECT_TRUE(events.open(name, log)) << name;
        EXPECT_TRUE(events.numberOfRecords(log, count));
        EXPECT_TRUE(events.oldestRecord(log, oldest));
    }
    ~OpenLog() { events.close(log); }
    win32::Win32EventLog events;
    EventLogHandle log = kNoEventLog;
    std::uint32_t count = 0;
    std::uint32_t oldest = 0;
};

TEST(Win32EventLog, ARecordPastTheNewestCannotBeRead) {
    OpenLog system("System");
    std::vector<std::uint8_t> buffer(1024);
    std::uint32_t read = 0;
    std::uint32_t needed = 0;
    EXPECT_EQ(system.events.readRecord(system.log, system.oldest + system.count + 1000, buffer,
                                       read, needed),
              ReadRecordResult::Failed);
    EXPECT_EQ(read, 0u);
}

TEST(Win32EventLog, AWrittenRecordIsReadBackWhereTheSystemKeepsRecords) {
    // RegisterEventSourceW with an unregistered source writes to the Application log.
    const HANDLE source = RegisterEventSourceW(nullptr, L"KovRaid Tests");
    ASSERT_NE(source, nullptr);
    const wchar_t* strings[] = {L"\\Device\\Scsi\\KovRaid21"};
    std::vector<std::uint8_t> data(56, 0);
    data[44] = 3;
    data[52] = 12;
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1,
                             static_cast<DWORD>(data.size()), strings, data.data()));
    DeregisterEventSource(source);

    OpenLog application("Application");
    auto& [events, log, count, oldest] = application;
    if (RunningUnderWine()) {
        EXPECT_EQ(count, 0u) << "wine keeps no records; update the README if it now does";
        std::vector<std::uint8_t> buffer(1024);
        std::uint32_t read = 0;
        std::uint32_t needed = 0;
        EXPECT_EQ(events.readRecord(log, 1, buffer, read, needed), ReadRecordResult::Failed);
        EXPECT_TRUE(events.clear(log)) << "only a private prefix's log is ever cleared";
        return;
    }
    ASSERT_GE(count, 1u);
    const std::uint32_t newest = oldest + count - 1;
    std::vector<std::uint8_t> tiny(16);
    std::uint32_t read = 0;
    std::uint32_t needed = 0;
    ASSERT_EQ(events.readRecord(log, newest, tiny, read, needed), ReadRecordResult::BufferTooSmall);
    std::vector<std::uint8_t> buffer(needed);
    ASSERT_EQ(events.readRecord(log, newest, buffer, read, needed), ReadRecordResult::Ok);
    std::string error;
    const auto entry = readEventLogRecord(std::span(buffer).first(read), error);
    ASSERT_TRUE(entry) << error;
    EXPECT_EQ(entry->eventId, 7u);
    ASSERT_EQ(entry->strings.size(), 1u);
    EXPECT_EQ(entry->strings[0], "\\Device\\Scsi\\KovRaid21");
    EXPECT_EQ(entry->data, data); // and the user's own log is never cleared
}

} // namespace
} // namespace kov::test
