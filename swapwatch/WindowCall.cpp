/*
 * Passes tasks from a worker thread to the window thread, either posted and forgotten or waited
 * for. The state is shared with every queued task, so a task still in the queue can check the
 * closed flag after the WindowCall itself is gone. Closing sets that flag and wakes the waiting
 * callers.
 */
#include "swapwatch/WindowCall.h"

#include <condition_variable>
#include <mutex>

namespace kov::swapwatch {

// The mutex also guards the finished and ran flags that each call() creates for itself.
struct WindowCall::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
};

WindowCall::WindowCall(WindowThread& window) : window_(window), state_(std::make_shared<State>()) {}

WindowCall::~WindowCall() {
    close();
}

void WindowCall::post(std::function<void()> task) {
    std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return;
    }
    window_.post([state, task = std::move(task)] {
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
        }
        // Only the window thread closes, and this runs on it.
        task();
    });
}

bool WindowCall::call(std::function<void()> task) {
    std::shared_ptr<State> state = state_;
    // Both flags are shared because a close can release the caller while its task is still queued,
    // and that task writes to them later.
    auto finished = std::make_shared<bool>(false);
    auto ran = std::make_shared<bool>(false);
    {
        std::lock_guard lock(state->mutex);
        if (state->closed)
            return false;
    }
    window_.post([state, finished, ran, task = std::move(task)] {
        bool closed = false;
        {
            std::lock_guard lock(state->mutex);
            closed = state->closed;
        }
        // The task runs with the mutex free, so it can use this link itself without locking up.
        if (!closed)
            task();
        std::lock_guard lock(state->mutex);
        *ran = !closed;
        *finished = true;
        state->cv.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // Waiting callers share one condition variable, so each tests its own finished flag. Testing
    // closed as well covers a close that came before the wait began.
    state->cv.wait(lock, [&] { return *finished || state->closed; });
    return *ran;
}

void WindowCall::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->cv.notify_all();
}

bool WindowCall::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

} // namespace kov::swapwatch
