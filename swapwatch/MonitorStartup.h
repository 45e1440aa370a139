#pragma once
// The monitor's start-up decisions: whether the process opens its window at all, the window's
// start-up steps that are not drawing (resync key, inventory), and what its first paint and a
// minimise do.
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WindowTitles.h"
#include "swapwatch/MonitorDriver.h"
#include "swapwatch/MonitorInventory.h"

#include <cstdint>

namespace kov::swapwatch {

enum class ProcessStart {
    Quit,           // no driver adapter at the first ordinal: end without a word
    AlreadyRunning, // "This AP has been opened !" was shown: end
    OpenWindow,
};

ProcessStart StartProcess(MonitorDriver& driver, WindowTitles& titles, MessageBox& boxes);

// The main window's flags (window thread only).
struct MonitorFlags {
    std::uint8_t syncPromptAllowed = 0;
    std::uint8_t nonSyncDialogOpen = 0;
    std::uint8_t firstPaint = 0;
};

// The resync key is dropped unless the utility runs, the prompt gate is read from what is
// left of it, the adapters are enumerated and scanned, and the key's positions marked.
void StartMonitorWindow(MonitorInventory& inventory, Registry& registry, WindowTitles& titles,
                        MessageBox& boxes, MonitorFlags& flags);

// What a paint does: only the first one acts, by prompting for the out-of-step sets or by
// showing every adapter afresh.
enum class FirstPaint { Nothing, Prompt, RefreshAll };
FirstPaint OnPaint(MonitorFlags& flags, const NonSyncTable& nonSync);

// Whether a minimise hides the window into the notification area (else it stays on the task
// bar, where an out-of-step set keeps the user's eye).
bool MinimiseHides(const NonSyncTable& nonSync, std::uint8_t syncPromptAllowed);

} // namespace kov::swapwatch
