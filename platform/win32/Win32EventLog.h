#pragma once
// EventLog on Windows: OpenEventLogW, GetNumberOfEventLogRecords, GetOldestEventLogRecord,
// NotifyChangeEventLog with an event from CreateEventW, ReadEventLogW (a seek read,
// backwards) and ClearEventLogW. Records come as the system keeps them (EVENTLOGRECORD, its
// texts in UTF-16), the layout EventLogRecord.h reads.
#include "platform/EventLog.h"

#include <map>
#include <mutex>

namespace kov::win32 {

class Win32EventLog final : public EventLog {
public:
    ~Win32EventLog() override;

    bool open(std::string_view logName, EventLogHandle& log) override;
    void close(EventLogHandle log) override;
    bool numberOfRecords(EventLogHandle log, std::uint32_t& count) override;
    bool oldestRecord(EventLogHandle log, std::uint32_t& number) override;
    std::unique_ptr<ChangeEvent> createEvent() override;
    bool notifyChange(EventLogHandle log, ChangeEvent& event) override;
    ReadRecordResult readRecord(EventLogHandle log, std::uint32_t number,
                                std::span<std::uint8_t> buffer, std::uint32_t& bytesRead,
                                std::uint32_t& needed) override;
    bool clear(EventLogHandle log) override;

private:
    void* lookUp(EventLogHandle log);

    std::mutex mutex_;
    std::map<EventLogHandle, void*> logs_;
    EventLogHandle next_ = 1;
};

} // namespace kov::win32
