/*
 * Carries tasks from a worker to the window thread and lets each side wait for the other on one
 * mutex and one condition variable. Queued tasks share ownership of the state, so they can still
 * test closed after the link object is gone. A waiting call is counted, posted, and released when
 * its slot is done or the link closes.
 */
#include "raid/copy/WorkerLink.h"

namespace kov {

struct WorkerLink::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool closed = false;
    bool started = false; // a worker was started and has not left yet
    int waiting = 0;      // worker calls waiting for the window thread
};

WorkerLink::WorkerLink(WindowThread& window) : window_(window), state_(std::make_shared<State>()) {}

WorkerLink::~WorkerLink() {
    close();
}

void WorkerLink::post(std::function<void()> task) {
    postToWindow(std::move(task), {});
}

void WorkerLink::postToWindow(std::function<void()> task, std::function<void()> dropped) {
    std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->closed) {
            // dropped runs with the state's mutex held: it may lock its own slot but must not call
            // back into the link, as this mutex is not recursive.
            if (dropped)
                dropped();
            return;
        }
    }
    window_.post([state, task = std::move(task), dropped = std::move(dropped)] {
        bool closed = false;
        {
            std::lock_guard lock(state->mutex);
            closed = state->closed;
        }
        // Only the window thread closes the link, and this runs on it: no close can come
        // between the check and the task.
        if (!closed)
            task();
        else if (dropped)
            dropped();
        // Locked after the task, which may itself use the link. Taking the mutex before notifying
        // keeps the wake-up from falling between a waiter's test and its sleep.
        std::lock_guard lock(state->mutex);
        state->cv.notify_all();
    });
}

void WorkerLink::beginWait() {
    std::lock_guard lock(state_->mutex);
    ++state_->waiting;
    // Wakes waitUntilQuiet(), which accepts a blocked worker as quiet; otherwise the window thread
    // would wait for a worker that waits for it.
    state_->cv.notify_all();
}

void WorkerLink::endWait() {
    std::lock_guard lock(state_->mutex);
    --state_->waiting;
}

void WorkerLink::waitFor(const std::function<bool()>& ready) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->closed || ready(); });
}

void WorkerLink::workerStarting() {
    std::lock_guard lock(state_->mutex);
    state_->started = true;
}

void WorkerLink::workerLeft() {
    std::lock_guard lock(state_->mutex);
    state_->started = false;
    state_->cv.notify_all();
}

void WorkerLink::waitUntilQuiet() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->started || state_->waiting > 0; });
}

bool WorkerLink::waitForExit(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->cv.wait_for(lock, limit, [&] { return !state_->started; });
}

void WorkerLink::close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->cv.notify_all();
}

bool WorkerLink::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

} // namespace kov
