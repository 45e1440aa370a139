#pragma once
// The machine's "System" event log: records in the platform's layout (EventLogRecord.h),
// appended to DIR/System.evt (each flushed to the disk before it counts) and read back by
// number. Records are numbered from 1 in the order written; clearing empties the log and the
// numbering starts again at 1, so that record numbers keep matching the record count.
#include "emulator/Machine.h"
#include "platform/EventLogRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kov::emu {

class SystemEventLog {
public:
    // Loads the log; a missing file is an empty log. A record cut short at the end of the file
    // (a write the machine did not finish) is dropped; any other malformed record refuses the
    // file with its offset and reason, and leaves it as it is.
    static std::unique_ptr<SystemEventLog> open(const std::filesystem::path& file,
                                                std::string& error);
    ~SystemEventLog();

    // Writes `entry` as the next record (its number and times are filled in here).
    Result append(EventLogEntry entry, std::uint32_t* number = nullptr);
    std::uint32_t count() const;
    // Number of the oldest record; 0 when the log is empty.
    std::uint32_t oldest() const;
    // The record numbered `number`, as stored.
    std::optional<std::vector<std::uint8_t>> record(std::uint32_t number) const;
    std::vector<std::vector<std::uint8_t>> records() const;
    Result clear();

    // Seconds since 1970 for TimeGenerated and TimeWritten; the system clock by default.
    void setClock(std::function<std::uint32_t()> clock);

private:
    SystemEventLog(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
    std::filesystem::path file_;
    int fd_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> records_; // oldest first
    std::uint32_t first_ = 1;                        // number of records_[0]
    std::function<std::uint32_t()> clock_;
};

} // namespace kov::emu
