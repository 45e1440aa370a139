/*
 * Turns one hot-plug event into a rescan, a redrawn tree and list, and a text for the message
 * area. The event's adapter id is looked up in the inventory, the index stored in that record
 * selects the adapter to work on, and the position selects the disk. The removal texts are
 * composed before the rescan, while the record still describes the disk that went. The text is set
 * after the switch, so it replaces whatever the tree and prompt steps wrote to the message area.
 */
#include "swapwatch/PlugEventHandler.h"

#include "swapwatch/MonitorTexts.h"

#include <cstdio>

namespace kov::swapwatch {
namespace {

// The pattern must take exactly one int. Results longer than 255 characters are cut, not overrun.
std::string format(const char* pattern, int number) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

// "- Device's location is ..." and "- Device's name is ...", from the record as it was.
std::string locationLines(int adapter, int position, const DeviceRecord& d) {
    // The high bit of the position is the channel and the low bit the disk on it: adapter 0,
    // position 3 reads "Adapter 1, Secondary channel, Slave".
    char location[256];
    std::snprintf(location, sizeof location,
                  "- Device's location is on ' Adapter %d, %s channel, %s '.\n", adapter + 1,
                  position >> 1 ? "Secondary" : "Primary", position & 1 ? "Slave" : "Master");
    return location +
           ("- Device's name is " + d.modelText() + " and size is " + d.shortCapacityText + ".");
}

} // namespace

void HandlePlugEvent(const PlugEvent& event, MonitorInventory& inventory, MonitorWindowPort& window,
                     MessageBox& boxes) {
    const int p = static_cast<int>(event.position);
    const int channel = p >> 1;
    int found = -1;
    for (int i = 0; i < inventory.adapterCount(); ++i)
        if (inventory.adapter(i).adapterId == event.adapterId) {
            found = i;
            break;
        }
    // The stored index is tested while still unsigned, before it is cast and used to reach a
    // record. An unknown id or an unusable index ends here with a message and no rescan.
    if (found < 0 || inventory.adapter(found).adapterIndex == kNone ||
        inventory.adapter(found).adapterIndex >= static_cast<std::uint32_t>(kMaxAdapters)) {
        boxes.show({" Not any conformed adapterID exist .... ", kMonitorCaption, MsgButtons::Ok,
                    MsgIcon::None, nullptr});
        return;
    }
    if (p < 0 || p >= kPositions)
        return; // the watcher passes no such event on
    const int j = static_cast<int>(inventory.adapter(found).adapterIndex);
    DeviceRecord& d = inventory.adapter(j).devices[p];

    std::string text;
    switch (event.code) {
    case kSafelyRemoved:
        window.RestoreFromTray();
        text = "[ DEVICE SAFELY REMOVE ] \n"
               "- All data in the selected SATA HDD has been flushed.\n"
               "- You can feel free to plug out it now.\n" +
               locationLines(j, p, d);
        inventory.ScanAdapter(j);
        window.BuildDeviceTree();
        window.ShowDeviceInfo(-1, -1, -1);
        break;
    case kPluggedIn:
        window.RestoreFromTray();
        text = "[ DEVICE PLUG IN ] \n" +
               format("- Adapter %d find a device plugged in. It has been highlighted in the "
                      "tree spreading sketch.",
                      j + 1) +
               "You can get its detailed information on the above list statement.\n";
        // Clearing the flag lets the next unsafe removal at this position be reported again.
        d.unsafeRemovalShown = 0;
        inventory.ScanAdapter(j);
        window.BuildDeviceTree();
        // d refers into the inventory, so this test sees what the scan above left there, not the
        // state before the event.
        if (d.present)
            window.selectDevice(j, p);
        if (inventory.nonSync().any())
            window.NonSyncPrompt();
        // The prompt can lead to set changes, so the adapter is scanned once more before its
        // details go into the list.
        inventory.ScanAdapter(j);
        window.ShowDeviceInfo(j, channel, p);
        break;
    case kPluggedOutUnsafely:
        // One removal is reported once: the flag is set below and stays set until a plug-in event
        // at this position clears it.
        if (d.unsafeRemovalShown)
            break;
        window.RestoreFromTray();
        text = "[ DEVICE PLUG OUT UNSAFELY ] \n" +
               format("- Adapter %d find a device plugged out unsafely.\n", j + 1) +
               "- All data in the selected device may be lost.\n" + locationLines(j, p, d);
        d.unsafeRemovalShown = 1;
        inventory.ScanAdapter(j);
        window.BuildDeviceTree();
        window.ShowDeviceInfo(-1, -1, -1);
        break;
    case kUnstable:
        window.RestoreFromTray();
        text = "[ DEVICE PLUG IN UNSTABLE ] \n"
               "- Because the SATA device is unstable."
               "Please plug out this device and plug in it again.\n";
        break;
    default:
        break;
    }
    window.SetMessageText(text);
}

} // namespace kov::swapwatch
