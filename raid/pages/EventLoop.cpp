#include "raid/pages/EventLoop.h"

#include <algorithm>

namespace kov {

using std::chrono::milliseconds;

class EventLoop::BoundTimers final : public WindowTimers {
public:
    BoundTimers(EventLoop& loop, TimerTarget& target) : loop_(loop), target_(target) {}
    ~BoundTimers() override { loop_.stopAll(target_); }
    void startTimer(TimerId id, milliseconds period) override { loop_.start(target_, id, period); }
    void stopTimer(TimerId id) override { loop_.stop(target_, id); }

private:
    EventLoop& loop_;
    TimerTarget& target_;
};

EventLoop::~EventLoop() = default;

std::unique_ptr<WindowTimers> EventLoop::timersFor(TimerTarget& target) {
    return std::make_unique<BoundTimers>(*this, target);
}

milliseconds EventLoop::now() const {
    if (mode_ == Time::Virtual)
        return virtualNow_;
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - realStart_);
}

void EventLoop::start(TimerTarget& target, TimerId id, milliseconds period) {
    period = std::max(period, milliseconds(1));
    timers_[{&target, id}] = Timer{&target, period, now() + period, ++generation_};
}

void EventLoop::stop(const TimerTarget& target, TimerId id) {
    timers_.erase({&target, id});
}

void EventLoop::stopAll(const TimerTarget& target) {
    std::erase_if(timers_, [&](const auto& entry) { return entry.first.first == &target; });
}

bool EventLoop::timerActive(const TimerTarget& target, TimerId id) const {
    return timers_.count({&target, id}) != 0;
}

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
    }
    posted_cv_.notify_one();
}

bool EventLoop::runOnePosted() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (posted_.empty())
            return false;
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    task();
    return true;
}

bool EventLoop::fireNextTimer(milliseconds limitAt) {
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
        return a.second.due < b.second.due;
    });
    if (next == timers_.end() || next->second.due > limitAt)
        return false;
    const Key key = next->first;
    const Timer timer = next->second;

    // Real time: wait for the due moment, but let posted work in first. Virtual time: give the
    // worker threads a moment, then jump to the due moment.
    {
        std::unique_lock lock(mutex_);
        if (mode_ == Time::Real) {
            const auto dueAt = realStart_ + timer.due;
            if (posted_cv_.wait_until(lock, dueAt, [&] { return !posted_.empty(); }))
                return true;
        } else if (posted_cv_.wait_for(lock, milliseconds(1), [&] { return !posted_.empty(); })) {
            return true;
        }
    }
    if (mode_ == Time::Virtual)
        virtualNow_ = std::max(virtualNow_, timer.due);

    auto it = timers_.find(key);
    if (it == timers_.end() || it->second.generation != timer.generation)
        return true; // stopped or restarted meanwhile
    it->second.due = now() + it->second.period;
    timer.target->onTimer(key.second); // may stop, restart or start timers
    return true;
}

bool EventLoop::runUntil(const std::function<bool()>& done, milliseconds limit,
                         milliseconds idleWait) {
    const milliseconds limitAt = now() + limit;
    while (!done()) {
        if (runOnePosted())
            continue;
        if (now() >= limitAt)
            return done();
        if (fireNextTimer(limitAt))
            continue;
        // No timer is due before the limit: only posted work can change anything now.
        if (mode_ == Time::Virtual && !timers_.empty()) {
            virtualNow_ = limitAt;
            return done();
        }
        std::unique_lock lock(mutex_);
        milliseconds wait = idleWait;
        if (mode_ == Time::Real && !timers_.empty())
            wait = std::min(wait, limitAt - now());
        // Virtual time with nothing scheduled: a worker may still post, but a test should not
        // sit out the whole idle wait for a post that is not coming.
        if (mode_ == Time::Virtual)
            wait = std::min(wait, milliseconds(200));
        if (!posted_cv_.wait_for(lock, wait, [&] { return !posted_.empty(); })) {
            if (mode_ == Time::Virtual || timers_.empty())
                return done();
        }
    }
    return true;
}

} // namespace kov
