#pragma once
// The texts of Raid's start-up, sheet, tray and About window.
namespace kov::shell {

inline constexpr const char* kSheetTitle = "Kov Raid Utility";
inline constexpr const char* kAlreadyOpen = "This AP has been opened !";
inline constexpr const char* kListenerFailed = "Open WMI fail! AP can't use Hot Plug function.";
inline constexpr const char* kTrayTip = "Kov Raid Application V2.02";
inline constexpr const char* kAboutCaption = "About Raid";
inline constexpr const char* kAboutVersion = "Kov Windows Raid Version 2.02";
// The settings key the application names; nothing is ever written under it.
inline constexpr const char* kSettingsKey = "Local AppWizard-Generated Applications";

// Resources.
inline constexpr int kProgramIcon = 128;
inline constexpr int kSheetIcon = 178;
inline constexpr int kAboutDialog = 100;

// Tray menu commands (menu 131).
inline constexpr int kCmdSataInfo = 32773;
inline constexpr int kCmdAbout = 32777;
inline constexpr int kCmdExit = 32774;

} // namespace kov::shell
