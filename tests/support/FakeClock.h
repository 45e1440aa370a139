/*
 * Keeps one millisecond counter that sleeps and explicit advances move forward, so timed code runs
 * without waiting. A mutex guards the counter and the sleep list, which lets a test read or move
 * the time while a worker sleeps on it.
 */
#pragma once
// A Clock for tests: settable wall time, sleeps recorded and never slept. A sleep advances the
// time by its duration (whole seconds are what nowSeconds shows).
#include "platform/System.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace kov::test {

class FakeClock final : public Clock {
public:
    // Widened before multiplying, since 1700000000 * 1000 does not fit in 32 bits.
    explicit FakeClock(std::uint32_t now = 1700000000) : nowMs_(std::uint64_t{now} * 1000) {}

    std::uint32_t nowSeconds() override {
        std::lock_guard lock(mutex_);
        // The fraction is kept in the counter, not lost: from 1700000000, two sleeps of 1500 ms
        // read as 1700000001 and then 1700000003.
        return static_cast<std::uint32_t>(nowMs_ / 1000);
    }
    void sleepFor(std::chrono::milliseconds duration) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(duration);
        nowMs_ += static_cast<std::uint64_t>(duration.count());
    }

    void setNow(std::uint32_t seconds) {
        std::lock_guard lock(mutex_);
        nowMs_ = std::uint64_t{seconds} * 1000;
    }
    // Moves the time without adding to sleeps(), so totalSlept() counts only what the code under
    // test asked for.
    void advance(std::chrono::milliseconds duration) {
        std::lock_guard lock(mutex_);
        nowMs_ += static_cast<std::uint64_t>(duration.count());
    }
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    std::chrono::milliseconds totalSlept() const {
        std::lock_guard lock(mutex_);
        std::chrono::milliseconds total{0};
        for (auto s : sleeps_)
            total += s;
        return total;
    }
    // Forgets the recorded sleeps but leaves the time where they brought it.
    void clearSleeps() {
        std::lock_guard lock(mutex_);
        sleeps_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t nowMs_;
    std::vector<std::chrono::milliseconds> sleeps_;
};

} // namespace kov::test
