#pragma once
// What the main window does with one hot-plug event: which adapter and disk it concerns, the
// rescan, the tree and list updates, and the message text. The window implements the port and
// only shows what it is told.
#include "platform/MessageBox.h"
#include "swapwatch/EventRecord.h"
#include "swapwatch/MonitorInventory.h"
#include "swapwatch/MonitorWindowPort.h"

#include <string>

namespace kov::swapwatch {

// Runs on the window thread while the watcher waits.
void HandlePlugEvent(const PlugEvent& event, MonitorInventory& inventory, MonitorWindowPort& window,
                     MessageBox& boxes);

} // namespace kov::swapwatch
