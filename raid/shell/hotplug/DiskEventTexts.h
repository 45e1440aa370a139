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
// A plug-in whose disk no controller could identify afterwards.
inline constexpr const char* kPlugInNotIdentified =
    " This disk plugged in can not be identified.\n Please check the SATA cable and power line "
    "and re-plug in it.";
} // namespace text

struct DiskEventDialogText {
    std::string title; // empty for an unknown option
    // Empty optional: the note keeps the resource's text.
    std::optional<std::string> note;
};

// The controller whose disk the event is about, as the inventory is now. The event names a
// port and a subport but no controller: the selected controller when it holds a disk there,
// else the first controller that does; -1 when none does (the disk is described by none).
int DiskEventController(const RaidInventory& inventory, const DiskEvent& event);

// Title and note of the dialog for `event`, from the inventory as it is now: the disk of
// DiskEventController's controller.
DiskEventDialogText DescribeDiskEvent(const RaidInventory& inventory, const DiskEvent& event);

// FillDiskEventDialog: for a plug-in of a disk that is not ATAPI, `checkNonSync` for the
// selected controller first; when it found arrays out of step (and so showed its dialog),
// every controller is mapped and refreshed again. Then DescribeDiskEvent.
DiskEventDialogText FillDiskEventDialog(RaidInventory& inventory, const DiskEvent& event,
                                        const std::function<bool(int controller)>& checkNonSync);

// Every controller: mapPhysicalDrive, then refreshController with retry on.
void RefreshAllControllers(RaidInventory& inventory);

} // namespace kov
