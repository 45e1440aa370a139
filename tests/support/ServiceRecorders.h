#pragma once
// Recording sinks for the pushed events of the platform services (management events, power),
// with waits that end as soon as the expected calls have come (or fail after a deadline).
#include "platform/ManagementEvents.h"
#include "platform/Power.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kov::test {

inline constexpr std::chrono::seconds kEventDeadline{10};

struct ManagementCall {
    std::int32_t port = -1, subport = -1, option = -1;
    bool read = false; // all three properties could be read
    std::thread::id thread;
};

class RecordingSink final : public ManagementEventSink {
public:
    SinkStatus indicate(std::span<const ManagementObject* const> objects) override {
        std::lock_guard lock(mutex_);
        for (const ManagementObject* o : objects) {
            ManagementCall c;
            c.read = o->getInt32("PortID", c.port) && o->getInt32("SubportID", c.subport) &&
                     o->getInt32("Option", c.option);
            c.thread = std::this_thread::get_id();
            calls_.push_back(c);
        }
        changed_.notify_all();
        return SinkStatus::Ok;
    }
    // The calls so far once there are at least `n` (fewer after the deadline).
    std::vector<ManagementCall> waitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kEventDeadline, [&] { return calls_.size() >= n; });
        return calls_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ManagementCall> calls_;
};

class RecordingPowerListener final : public PowerListener {
public:
    void powerBroadcast(std::uint32_t code) override {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    void endSession() override {
        std::lock_guard lock(mutex_);
        ++endSessions_;
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    std::vector<std::uint32_t> waitForCodes(std::size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kEventDeadline, [&] { return codes_.size() >= n; });
        return codes_;
    }
    int waitForEndSessions(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kEventDeadline, [&] { return endSessions_ >= n; });
        return endSessions_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint32_t> codes_;
    std::vector<std::thread::id> threads_;
    int endSessions_ = 0;
};

} // namespace kov::test
