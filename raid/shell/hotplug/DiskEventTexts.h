#pragma once
// What the hot-plug message dialog says about an event: its title and note, decided from the
// inventory without any window. FillDiskEventDialog also runs the non-sync check that a
// plug-in brings, before the disk is described.
#include "library/RaidInventory.h"
#include "raid/shell/hotplug/DiskEvent.h"

#include <functional>
#include <optional>
#include <string>

namespace kov {

namespace msgdlg_ctl {
inline constexpr int kOk = 1;
inline constexpr int kTitle = 1048;
inline constexpr int kNote = 1047;
} // namespace msgdlg_ctl

namespace text {
inline constexpr const char* kMsgDlgCaption = "Hot Plug Message";
inline constexpr const char* kMsgDlgResourceText = "Static";
inline constexpr const char* kWmiDataError = "Hot Plug WMI data error.";
inline constexpr const char* kNoNewHandle =
    "(AP) After Hot Plug, can't find new handle value....\n";
} // namespace text

struct DiskEventDialogText {
    std::string title; // empty for an unknown option
    // Empty optional: the note keeps the resource's text.
    std::optional<std::string> note;
};

// Title and note of the dialog for `event` on the selected controller, from the inventory as
// it is now.
DiskEventDialogText DescribeDiskEvent(const RaidInventory& inventory, const DiskEvent& event);

// FillDiskEventDialog: for a plug-in of a disk that is not ATAPI, `checkNonSync` for the
// selected controller first; when it found arrays out of step (and so showed its dialog),
// every controller is mapped and refreshed again. Then DescribeDiskEvent.
DiskEventDialogText FillDiskEventDialog(RaidInventory& inventory, const DiskEvent& event,
                                        const std::function<bool(int controller)>& checkNonSync);

// Every controller: mapPhysicalDrive, then refreshController with retry on.
void RefreshAllControllers(RaidInventory& inventory);

} // namespace kov
