/*
 * Stops the watcher for a suspend, restarts it after a rescan on resume, and reboots the machine
 * on request.
 */
#include "swapwatch/PowerHandling.h"

namespace kov::swapwatch {

void OnPowerBroadcast(std::uint32_t code, MonitorInventory& inventory, MonitorWindowPort& window,
                      WatcherControl& watchers) {
    switch (static_cast<PowerBroadcast>(code)) {
    case PowerBroadcast::QuerySuspend:
    case PowerBroadcast::Suspend:
        watchers.stop();
        break;
    case PowerBroadcast::ResumeAutomatic:
        // Scan and redraw come before the watcher starts, so its events meet an up-to-date
        // inventory.
        for (int a = 0; a < inventory.adapterCount(); ++a)
            inventory.ScanAdapter(a);
        window.BuildDeviceTree();
        window.ShowDeviceInfo(-1, -1, -1);
        watchers.start();
        break;
    default:
        break;
    }
}

void RestartMachine(Power& power) {
    // Windows refuses a restart to a process that has not enabled this privilege.
    power.enableShutdownPrivilege();
    power.reboot();
}

} // namespace kov::swapwatch
