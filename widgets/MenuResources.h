#pragma once
// The pop-up menus of the tray icons, by menu resource number (the tray's identifier).
#include <span>

namespace kov {

struct MenuItem {
    int commandId; // 0: separator
    const char* text;
};

// Tray menu of Raid and of the monitor.
inline constexpr int kRaidTrayMenu = 131;
inline constexpr int kSwapwatchTrayMenu = 179;

// The items of the menu's first pop-up, in order; empty when there is no such menu.
std::span<const MenuItem> menuResource(int number);

} // namespace kov
