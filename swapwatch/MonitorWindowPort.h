#pragma once
// What the monitor's logic asks of its main window (the tree, the information list, the
// message area, the tray), and RefreshView, which every caller that changed disks runs.
#include "swapwatch/MonitorInventory.h"

#include <string>

namespace kov::swapwatch {

class MonitorWindowPort {
public:
    virtual ~MonitorWindowPort() = default;
    virtual void RestoreFromTray() = 0;
    virtual void BuildDeviceTree() = 0;
    // Selects the device's (new) tree item, which shows its information as a click would.
    virtual void selectDevice(int adapter, int position) = 0;
    virtual void ShowDeviceInfo(int adapter, int channel, int position) = 0;
    virtual void SetMessageText(const std::string& text) = 0;
    virtual void NonSyncPrompt() = 0;
};

// Rescans `scanAdapter`, rebuilds the tree and shows (adapter, channel, position).
inline void RefreshView(MonitorInventory& inventory, MonitorWindowPort& window, int scanAdapter,
                        int adapter, int channel, int position) {
    if (scanAdapter >= 0 && scanAdapter < inventory.adapterCount())
        inventory.ScanAdapter(scanAdapter);
    window.BuildDeviceTree();
    window.ShowDeviceInfo(adapter, channel, position);
}

} // namespace kov::swapwatch
