#pragma once
// The longest time a window thread went without processing events: a probe thread posts a
// task every millisecond (the next one once the last has run) and keeps the longest wait
// between a post and its run.
#include "platform/WindowPorts.h"

#include <atomic>
#include <memory>
#include <thread>

namespace kov::bench {

class WindowGapProbe {
public:
    explicit WindowGapProbe(WindowThread& window);
    // Stops probing; a probe still queued on the window thread stays harmless.
    ~WindowGapProbe();
    WindowGapProbe(const WindowGapProbe&) = delete;
    WindowGapProbe& operator=(const WindowGapProbe&) = delete;

    // Starts over: the longest gap from now on.
    void restart() { state_->longestUs = 0; }
    double longestMs() const { return static_cast<double>(state_->longestUs.load()) / 1000.0; }

private:
    // Shared with the probes in flight.
    struct State {
        std::atomic<bool> pending{false};
        std::atomic<long long> longestUs{0};
    };
    WindowThread& window_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace kov::bench
