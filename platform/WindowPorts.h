#pragma once
// What the Qt-free logic asks of the window side: window timers and a queue of work for the
// window thread. The Qt views implement them with QTimer and queued calls; the command line
// and the tests with EventLoop.
#include <chrono>
#include <functional>

namespace kov {

using TimerId = int;

class TimerTarget {
public:
    virtual ~TimerTarget() = default;
    virtual void onTimer(TimerId id) = 0;
};

// The window timers of one target (ids are per target, as window timers are per window).
class WindowTimers {
public:
    virtual ~WindowTimers() = default;
    // Starts the timer, or restarts it with the new period when it runs already.
    virtual void startTimer(TimerId id, std::chrono::milliseconds period) = 0;
    virtual void stopTimer(TimerId id) = 0;
};

// Runs work on the window thread; callable from any thread.
class WindowThread {
public:
    virtual ~WindowThread() = default;
    virtual void post(std::function<void()> task) = 0;
};

} // namespace kov
