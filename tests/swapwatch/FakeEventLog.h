#pragma once
// A System event log for the watcher's tests: records composed in the platform's layout
// (EVENTLOGRECORD with 8-bit strings), numbered from any first number, written in batches that
// signal the change events once; waits that block until a record arrives or the test lets
// them time out (advancing the fake clock by the wait), and failures on demand.
#include "platform/EventLog.h"
#include "platform/driver/Endian.h"
#include "tests/support/FakeClock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kov::test {

// A record: fixed part, source and computer names, the insertion strings, the binary data,
// padding and the closing length.
inline std::vector<std::uint8_t> composeEventRecord(const std::vector<std::string>& strings,
                                                    const std::vector<std::uint8_t>& data,
                                                    std::size_t minimumLength = 0) {
    std::vector<std::uint8_t> r(56, 0);
    auto append = [&r](const std::string& s) {
        r.insert(r.end(), s.begin(), s.end());
        r.push_back(0);
    };
    append("kovraid4");
    append("KOVPC");
    const auto stringOffset = static_cast<std::uint32_t>(r.size());
    for (const std::string& s : strings)
        append(s);
    const auto dataOffset = static_cast<std::uint32_t>(r.size());
    r.insert(r.end(), data.begin(), data.end());
    while (r.size() % 4 != 0 || r.size() + 4 < minimumLength)
        r.push_back(0);
    r.resize(r.size() + 4);
    const auto length = static_cast<std::uint32_t>(r.size());
    storeLe32(&r[0], length);
    storeLe32(&r[4], 0x654C664C); // "LfLe"
    storeLe16(&r[24], 1);         // error
    storeLe16(&r[26], static_cast<std::uint16_t>(strings.size()));
    storeLe32(&r[36], stringOffset);
    storeLe32(&r[48], static_cast<std::uint32_t>(data.size()));
    storeLe32(&r[52], dataOffset);
    storeLe32(&r[length - 4], length);
    return r;
}

// The driver's hot-plug record: its device name first, position at data byte 44, code at 52.
inline std::vector<std::uint8_t>
driverRecord(std::uint8_t position, std::uint8_t code,
             const std::string& device = "\\Device\\Scsi\\KovRaid21") {
    std::vector<std::uint8_t> data(60, 0);
    data[44] = position;
    data[52] = code;
    return composeEventRecord({device, "kovraid4"}, data);
}

inline std::vector<std::uint8_t> otherRecord(std::size_t minimumLength = 0) {
    return composeEventRecord({"The Event log service was started."}, {1, 2, 3, 4}, minimumLength);
}

class FakeEventLog final : public EventLog {
public:
    explicit FakeEventLog(FakeClock& clock, std::uint32_t firstNumber = 1)
        : clock_(clock), oldest_(firstNumber) {}

    // --- test side ---
    // Writes the records as one batch, then signals every change event.
    void write(const std::vector<std::vector<std::uint8_t>>& records) {
        std::lock_guard lock(mutex_);
        for (const auto& r : records)
            records_.push_back(r);
        for (Event* e : events_)
            e->signalled = true;
        cv_.notify_all();
    }
    // Drops the oldest records as a wrapping log does.
    void dropOldest(std::size_t n) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < n && !records_.empty(); ++i) {
            records_.erase(records_.begin());
            ++oldest_;
        }
    }
    // Another program clears the log: it is empty and numbers the next record 1; the change
    // events are signalled, as for a record.
    void clearByOther() {
        std::lock_guard lock(mutex_);
        records_.clear();
        oldest_ = 1;
        for (Event* e : events_)
            e->signalled = true;
        cv_.notify_all();
    }
    std::uint32_t newestNumber() const {
        std::lock_guard lock(mutex_);
        return oldest_ + static_cast<std::uint32_t>(records_.size()) - 1;
    }
    // Blocks until some thread waits on a change event that was entered after `generation`.
    std::uint64_t parkGeneration() const {
        std::lock_guard lock(mutex_);
        return parks_;
    }
    bool parkedSince(std::uint64_t generation) const {
        std::lock_guard lock(mutex_);
        return parks_ > generation && waiting_ > 0;
    }
    // Time the waits spent timing out.
    std::chrono::milliseconds waited() const {
        std::lock_guard lock(mutex_);
        return waited_;
    }
    void waitUntilParked(std::uint64_t afterGeneration) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return parks_ > afterGeneration && waiting_ > 0; });
    }
    // Every wait in progress ends as timed out (the fake clock moves by its time-out).
    void timeOutWaits() {
        std::lock_guard lock(mutex_);
        ++timeouts_;
        cv_.notify_all();
    }
    // From now on every wait times out at once (for ending a watcher in any state).
    void releaseWaits() {
        std::lock_guard lock(mutex_);
        released_ = true;
        ++timeouts_;
        cv_.notify_all();
    }
    void blockWaits() {
        std::lock_guard lock(mutex_);
        released_ = false;
    }
    std::vector<std::uint32_t> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void clearReads() {
        std::lock_guard lock(mutex_);
        reads_.clear();
    }
    int clears() const {
        std::lock_guard lock(mutex_);
        return clears_;
    }
    std::size_t openLogs() const {
        std::lock_guard lock(mutex_);
        return open_.size();
    }
    // Failures on demand.
    void failOpens(bool fail) { set(failOpen_, fail); }
    void failEvents(bool fail) { set(failEvent_, fail); }
    void failResets(bool fail) { set(failReset_, fail); }
    void failReads(bool fail) { set(failRead_, fail); }
    void failNotifications(bool fail) { set(failNotify_, fail); }

    // --- EventLog ---
    bool open(std::string_view name, EventLogHandle& log) override {
        std::lock_guard lock(mutex_);
        if (failOpen_ || name != "System")
            return false;
        log = nextHandle_++;
        open_.insert(log);
        return true;
    }
    void close(EventLogHandle log) override {
        std::lock_guard lock(mutex_);
        open_.erase(log);
    }
    bool numberOfRecords(EventLogHandle log, std::uint32_t& count) override {
        std::lock_guard lock(mutex_);
        count = static_cast<std::uint32_t>(records_.size());
        return open_.count(log) != 0;
    }
    bool oldestRecord(EventLogHandle log, std::uint32_t& number) override {
        std::lock_guard lock(mutex_);
        number = oldest_;
        return open_.count(log) != 0;
    }
    std::unique_ptr<ChangeEvent> createEvent() override {
        std::lock_guard lock(mutex_);
        if (failEvent_)
            return nullptr;
        return std::make_unique<Event>(*this);
    }
    bool notifyChange(EventLogHandle log, ChangeEvent& event) override {
        std::lock_guard lock(mutex_);
        if (failNotify_)
            return false;
        events_.insert(static_cast<Event*>(&event));
        return open_.count(log) != 0;
    }
    ReadRecordResult readRecord(EventLogHandle log, std::uint32_t number,
                                std::span<std::uint8_t> buffer, std::uint32_t& bytesRead,
                                std::uint32_t& needed) override {
        std::lock_guard lock(mutex_);
        reads_.push_back(number);
        if (failRead_ || !open_.count(log) || number < oldest_ ||
            number - oldest_ >= records_.size())
            return ReadRecordResult::Failed;
        const auto& r = records_[number - oldest_];
        if (r.size() > buffer.size()) {
            needed = static_cast<std::uint32_t>(r.size());
            return ReadRecordResult::BufferTooSmall;
        }
        std::copy(r.begin(), r.end(), buffer.begin());
        bytesRead = static_cast<std::uint32_t>(r.size());
        return ReadRecordResult::Ok;
    }
    bool clear(EventLogHandle) override {
        std::lock_guard lock(mutex_);
        ++clears_;
        return false;
    }

private:
    struct Event final : ChangeEvent {
        explicit Event(FakeEventLog& owner) : log(owner) {}
        ~Event() override {
            std::lock_guard lock(log.mutex_);
            log.events_.erase(this);
        }
        WaitResult wait(std::chrono::milliseconds timeout) override {
            std::unique_lock lock(log.mutex_);
            const std::uint64_t entered = log.timeouts_;
            ++log.waiting_;
            ++log.parks_;
            log.cv_.notify_all();
            log.cv_.wait(lock,
                         [&] { return signalled || log.timeouts_ != entered || log.released_; });
            --log.waiting_;
            if (signalled)
                return WaitResult::Signalled;
            log.waited_ += timeout;
            lock.unlock();
            log.clock_.advance(timeout);
            return WaitResult::TimedOut;
        }
        bool reset() override {
            std::lock_guard lock(log.mutex_);
            signalled = false;
            return !log.failReset_;
        }
        void set() override {
            std::lock_guard lock(log.mutex_);
            signalled = true;
            log.cv_.notify_all();
        }
        FakeEventLog& log;
        bool signalled = false;
    };

    void set(bool& flag, bool value) {
        std::lock_guard lock(mutex_);
        flag = value;
    }

    FakeClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::vector<std::uint8_t>> records_;
    std::uint32_t oldest_;
    std::set<EventLogHandle> open_;
    std::set<Event*> events_;
    EventLogHandle nextHandle_ = 1;
    std::uint64_t timeouts_ = 0;
    std::uint64_t parks_ = 0;
    int waiting_ = 0;
    bool released_ = false;
    std::chrono::milliseconds waited_{0};
    std::vector<std::uint32_t> reads_;
    int clears_ = 0;
    bool failOpen_ = false;
    bool failEvent_ = false;
    bool failReset_ = false;
    bool failRead_ = false;
    bool failNotify_ = false;
};

} // namespace kov::test
