#pragma once
// The worker's only way to the window: work posted to the window thread, either without
// waiting (label texts) or waiting for its result (message boxes). Posted work still queued
// when the dialog goes away is dropped, and a worker waiting for an answer gets the fallback,
// so a dialog can always stop and wait for its worker without a deadlock.
#include "platform/WindowPorts.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kov {

class WorkerLink {
public:
    explicit WorkerLink(WindowThread& window);
    ~WorkerLink(); // closes

    // --- worker side ---
    // Runs `task` on the window thread unless the link is closed by then.
    void post(std::function<void()> task);
    // Runs `task` on the window thread and waits for its result; `fallback` when the link is
    // closed before the task ran or finished.
    template <typename T> T call(std::function<T()> task, T fallback) {
        auto slot = std::make_shared<Slot<T>>();
        slot->value = fallback;
        beginWait();
        postToWindow(
            [slot, task = std::move(task)] {
                T v = task();
                std::lock_guard lock(slot->mutex);
                slot->value = v;
                slot->done = true;
            },
            [slot] {
                std::lock_guard lock(slot->mutex);
                slot->done = true;
            });
        waitFor([slot] {
            std::lock_guard lock(slot->mutex);
            return slot->done;
        });
        endWait();
        std::lock_guard lock(slot->mutex);
        return slot->value;
    }
    // Called by the worker thread as its very last action.
    void workerLeft();

    // --- window side ---
    // Marks a new worker as started (before its thread starts).
    void workerStarting();
    // Waits until the worker has left or waits for the window thread (then it touches no
    // disk until the window thread answers). Returns at once when no worker was started.
    void waitUntilQuiet();
    // Waits at most `limit` for the worker to leave; true when it has left (or never ran).
    bool waitForExit(std::chrono::milliseconds limit);
    // Drops queued work and releases waiting workers with their fallback. Idempotent.
    void close();
    bool closed() const;

private:
    template <typename T> struct Slot {
        std::mutex mutex;
        T value{};
        bool done = false;
    };
    struct State;

    void postToWindow(std::function<void()> task, std::function<void()> dropped);
    void beginWait();
    void endWait();
    void waitFor(const std::function<bool()>& ready);

    WindowThread& window_;
    std::shared_ptr<State> state_;
};

} // namespace kov
