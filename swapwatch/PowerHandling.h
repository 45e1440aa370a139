#pragma once
// Suspend, resume and the machine restart the monitor offers.
#include "platform/Power.h"
#include "platform/WindowPorts.h"
#include "swapwatch/MonitorInventory.h"
#include "swapwatch/PlugEventHandler.h"
#include "swapwatch/WatcherControl.h"

#include <cstdint>
#include <functional>

namespace kov::swapwatch {

// On the window thread: a (query-)suspend stops the watcher; an automatic resume rescans every
// adapter, redraws, and starts a new watcher. Other codes change nothing.
void OnPowerBroadcast(std::uint32_t code, MonitorInventory& inventory, MonitorWindowPort& window,
                      WatcherControl& watchers);

// Receives the broadcasts on the service's thread and hands them to the window thread.
class MonitorPowerListener final : public PowerListener {
public:
    MonitorPowerListener(WindowThread& window, std::function<void(std::uint32_t)> onBroadcast,
                         std::function<void()> onEndSession)
        : window_(window), onBroadcast_(std::move(onBroadcast)),
          onEndSession_(std::move(onEndSession)) {}
    void powerBroadcast(std::uint32_t code) override {
        window_.post([handler = onBroadcast_, code] { handler(code); });
    }
    void endSession() override { window_.post(onEndSession_); }

private:
    WindowThread& window_;
    std::function<void(std::uint32_t)> onBroadcast_;
    std::function<void()> onEndSession_;
};

// Enables the shutdown privilege and asks for a reboot; failures are ignored.
void RestartMachine(Power& power);

} // namespace kov::swapwatch
