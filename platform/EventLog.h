#pragma once
// The operating system's event logs, as the monitor reads the "System" log: record count,
// oldest record number, change notification through an event object, reading one record by
// number, clearing. Records are in the platform's own layout (EventLogRecord.h). One
// implementation per platform; the emulated one keeps the log in the machine directory.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kov {

using EventLogHandle = std::uint32_t;
inline constexpr EventLogHandle kNoEventLog = 0;

enum class WaitResult { Signalled, TimedOut, Failed };

// A manual-reset event object: set by the log when it changes, waited on and reset by the
// watcher. Any thread may wait on it or set it (the watcher's owner does, to end a wait).
class ChangeEvent {
public:
    virtual ~ChangeEvent() = default;
    virtual WaitResult wait(std::chrono::milliseconds timeout) = 0;
    virtual bool reset() = 0;
    virtual void set() = 0;
};

enum class ReadRecordResult {
    Ok,
    // The record is longer than the buffer: nothing was copied, `needed` tells its size.
    BufferTooSmall,
    // No record of that number, or the log cannot be read.
    Failed,
};

class EventLog {
public:
    virtual ~EventLog() = default;

    // Opens a log on the local machine by name ("System"); false for an unknown log.
    virtual bool open(std::string_view logName, EventLogHandle& log) = 0;
    virtual void close(EventLogHandle log) = 0;

    virtual bool numberOfRecords(EventLogHandle log, std::uint32_t& count) = 0;
    // The number of the oldest record. Records are numbered from 1 in the order written; a
    // clear starts the numbering again at 1, so that numbers match the count.
    virtual bool oldestRecord(EventLogHandle log, std::uint32_t& number) = 0;

    // A new manual-reset event, initially not signalled; nullptr when it cannot be created.
    virtual std::unique_ptr<ChangeEvent> createEvent() = 0;
    // Signals `event` whenever a record is written to the open log, until it is closed.
    virtual bool notifyChange(EventLogHandle log, ChangeEvent& event) = 0;

    // Reads record `number` (a seek read, backwards) into `buffer`. On Ok `bytesRead` is the
    // record's length; on BufferTooSmall `needed` is.
    virtual ReadRecordResult readRecord(EventLogHandle log, std::uint32_t number,
                                        std::span<std::uint8_t> buffer, std::uint32_t& bytesRead,
                                        std::uint32_t& needed) = 0;

    // Clears the log without a backup file.
    virtual bool clear(EventLogHandle log) = 0;
};

} // namespace kov
