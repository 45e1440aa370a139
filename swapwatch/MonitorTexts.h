#pragma once
// The monitor's fixed texts and captions that more than one file uses.
namespace kov::swapwatch {

// The caption of a plain message box: the program's name.
inline constexpr const char* kMonitorCaption = "swapwatch";
inline constexpr const char* kMonitorTitle = "Kov Hot Plug Application";
inline constexpr const char* kUtilityTitle = "Kov Raid";

inline constexpr const char* kRestartQuestion =
    " You have changed the disks setting! The new setting will take effect only after "
    "restarting.\n\n Do you want to restart the windows now? \n";

} // namespace kov::swapwatch
