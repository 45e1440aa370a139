#pragma once
// What the monitor's dialogs are built with. References must outlive them.
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/WindowPorts.h"
#include "swapwatch/MonitorInventory.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kov::swapwatch {

using TimersFactory = std::function<std::unique_ptr<WindowTimers>(TimerTarget&)>;

struct MonitorContext {
    MonitorInventory& inventory;
    Registry& registry;
    Clock& clock; // creation times of rewritten sectors
    Power& power;
    WindowThread& window;
    TimersFactory makeTimers;
    // The main window's flags (window thread only).
    std::uint8_t& syncPromptAllowed;
    std::uint8_t& nonSyncDialogOpen;
};

} // namespace kov::swapwatch
