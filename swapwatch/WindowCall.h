#pragma once
// A worker thread's way to the window thread: work posted without waiting (label texts) or
// run there while the worker waits (events, message boxes). Once closed, queued work is
// dropped and waiting workers are released, so the window can always stop a worker without
// the two threads waiting for each other. Only the window thread closes it.
#include "platform/WindowPorts.h"

#include <functional>
#include <memory>

namespace kov::swapwatch {

class WindowCall {
public:
    explicit WindowCall(WindowThread& window);
    ~WindowCall(); // closes
    WindowCall(const WindowCall&) = delete;
    WindowCall& operator=(const WindowCall&) = delete;

    void post(std::function<void()> task);
    // Runs `task` on the window thread and waits for it; false when the link was closed
    // before the task ran.
    bool call(std::function<void()> task);
    void close();
    bool closed() const;

private:
    struct State;
    WindowThread& window_;
    std::shared_ptr<State> state_;
};

} // namespace kov::swapwatch
