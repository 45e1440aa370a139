#include "platform/win32/Win32EventLog.h"

#include "platform/EventLogRecord.h"
#include "platform/win32/WideText.h"

#include "platform/win32/WindowsApi.h"

#include <algorithm>

namespace kov::win32 {
namespace {

// The manual-reset event the log signals; waited on by the watcher.
class Win32ChangeEvent final : public ChangeEvent {
public:
    explicit Win32ChangeEvent(HANDLE event) : event_(event) {}
    ~Win32ChangeEvent() override { CloseHandle(event_); }

    WaitResult wait(std::chrono::milliseconds timeout) override {
        const auto ms = static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(
            std::max<std::chrono::milliseconds::rep>(timeout.count(), 0), INFINITE - 1));
        switch (WaitForSingleObject(event_, ms)) {
        case WAIT_OBJECT_0:
            return WaitResult::Signalled;
        case WAIT_TIMEOUT:
            return WaitResult::TimedOut;
        default:
            return WaitResult::Failed;
        }
    }
    bool reset() override { return ResetEvent(event_) != 0; }
    void set() override { SetEvent(event_); }
    HANDLE handle() const { return event_; }

private:
    HANDLE event_;
};

} // namespace

Win32EventLog::~Win32EventLog() {
    for (const auto& [id, handle] : logs_)
        CloseEventLog(static_cast<HANDLE>(handle));
}

void* Win32EventLog::lookUp(EventLogHandle log) {
    std::lock_guard lock(mutex_);
    const auto found = logs_.find(log);
    return found == logs_.end() ? nullptr : found->second;
}

bool Win32EventLog::open(std::string_view logName, EventLogHandle& log) {
    log = kNoEventLog;
    std::wstring name;
    if (logName.empty() || !toWide(logName, name))
        return false;
    // OpenEventLogW opens the Application log in place of one that does not exist: a log is
    // known when the event-log service has its key.
    HKEY key = nullptr;
    const std::wstring keyPath = L"System\\CurrentControlSet\\Services\\EventLog\\" + name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    const HANDLE handle = OpenEventLogW(nullptr, name.c_str());
    if (!handle)
        return false;
    std::lock_guard lock(mutex_);
    log = next_++;
    logs_[log] = handle;
    return true;
}

void Win32EventLog::close(EventLogHandle log) {
    HANDLE handle = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = logs_.find(log);
        if (found == logs_.end())
            return;
        handle = static_cast<HANDLE>(found->second);
        logs_.erase(found);
    }
    CloseEventLog(handle);
}

bool Win32EventLog::numberOfRecords(EventLogHandle log, std::uint32_t& count) {
    const HANDLE handle = lookUp(log);
    DWORD n = 0;
    if (!handle || !GetNumberOfEventLogRecords(handle, &n))
        return false;
    count = n;
    return true;
}

bool Win32EventLog::oldestRecord(EventLogHandle log, std::uint32_t& number) {
    const HANDLE handle = lookUp(log);
    DWORD n = 0;
    if (!handle || !GetOldestEventLogRecord(handle, &n))
        return false;
    number = n;
    return true;
}

std::unique_ptr<ChangeEvent> Win32EventLog::createEvent() {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return nullptr;
    return std::make_unique<Win32ChangeEvent>(event);
}

bool Win32EventLog::notifyChange(EventLogHandle log, ChangeEvent& event) {
    const HANDLE handle = lookUp(log);
    const auto* own = dynamic_cast<Win32ChangeEvent*>(&event);
    return handle && own && NotifyChangeEventLog(handle, own->handle());
}

ReadRecordResult Win32EventLog::readRecord(EventLogHandle log, std::uint32_t number,
                                           std::span<std::uint8_t> buffer, std::uint32_t& bytesRead,
                                           std::uint32_t& needed) {
    bytesRead = 0;
    needed = 0;
    const HANDLE handle = lookUp(log);
    if (!handle || buffer.empty())
        return ReadRecordResult::Failed;
    DWORD read = 0;
    DWORD minimum = 0;
    if (ReadEventLogW(handle, EVENTLOG_SEEK_READ | EVENTLOG_BACKWARDS_READ, number, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &read, &minimum)) {
        // A seek read fills the buffer with as many records as fit, the asked one first.
        const std::uint32_t length = eventLogRecordLength(buffer.first(read));
        bytesRead = length > 0 && length <= read ? length : read;
        return ReadRecordResult::Ok;
    }
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        needed = minimum;
        return ReadRecordResult::BufferTooSmall;
    }
    return ReadRecordResult::Failed;
}

bool Win32EventLog::clear(EventLogHandle log) {
    const HANDLE handle = lookUp(log);
    return handle && ClearEventLogW(handle, nullptr);
}

} // namespace kov::win32
