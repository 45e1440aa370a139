#pragma once
// A window thread without a window system: timers and posted work, run by runUntil() on the
// thread that owns the loop. Real time serves the command line; virtual time lets tests run
// timer-driven engines without sleeping (the loop jumps to the next due timer, giving worker
// threads a moment between timer ticks).
#include "platform/WindowPorts.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kov {

class EventLoop final : public WindowThread {
public:
    enum class Time { Real, Virtual };
    explicit EventLoop(Time mode) : mode_(mode) {}
    ~EventLoop() override;

    // Timers bound to one target; they stop when the returned object is destroyed.
    std::unique_ptr<WindowTimers> timersFor(TimerTarget& target);

    void post(std::function<void()> task) override;

    // Runs posted work and due timers until done() holds (checked after each event), or until
    // `limit` of loop time has passed, or until nothing can happen any more (no timer, nothing
    // posted, and no post within `idleWait` of real time). Returns done().
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::hours(24),
                  std::chrono::milliseconds idleWait = std::chrono::seconds(30));

    // Loop time since construction (virtual or real).
    std::chrono::milliseconds now() const;
    bool timerActive(const TimerTarget& target, TimerId id) const;

private:
    class BoundTimers;
    using Key = std::pair<const TimerTarget*, TimerId>;
    struct Timer {
        TimerTarget* target;
        std::chrono::milliseconds period;
        std::chrono::milliseconds due;
        std::uint64_t generation;
    };

    void start(TimerTarget& target, TimerId id, std::chrono::milliseconds period);
    void stop(const TimerTarget& target, TimerId id);
    void stopAll(const TimerTarget& target);
    bool runOnePosted();
    bool fireNextTimer(std::chrono::milliseconds limitAt);

    Time mode_;
    std::chrono::steady_clock::time_point realStart_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds virtualNow_{0};
    std::map<Key, Timer> timers_; // window thread only
    std::uint64_t generation_ = 0;

    mutable std::mutex mutex_; // guards posted_
    std::condition_variable posted_cv_;
    std::deque<std::function<void()>> posted_;
};

} // namespace kov
