#pragma once
// The watcher's port over the window thread: each event runs the window's handler there while
// the watcher waits. Closing it (when the window goes) releases a watcher that is waiting.
#include "platform/MessageBox.h"
#include "swapwatch/EventLogWatcher.h"
#include "swapwatch/WindowCall.h"

#include <functional>

namespace kov::swapwatch {

class WindowWatcherPort final : public WatcherPort {
public:
    using Handler = std::function<void(const PlugEvent&)>;
    WindowWatcherPort(WindowThread& window, MessageBox& boxes, Handler handler)
        : call_(window), boxes_(boxes), handler_(std::move(handler)) {}

    bool deliver(const PlugEvent& event) override {
        return call_.call([this, event] { handler_(event); });
    }
    void showMessage(const MessageBoxRequest& request) override {
        call_.call([this, request] { boxes_.show(request); });
    }
    // Window thread only.
    void close() { call_.close(); }

private:
    WindowCall call_;
    MessageBox& boxes_;
    Handler handler_;
};

} // namespace kov::swapwatch
