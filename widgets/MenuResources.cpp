/*
 * Keeps the tray menus as constant tables and hands them out as spans over static storage, so a
 * result stays valid; an unknown number gives an empty span.
 */
#include "widgets/MenuResources.h"

namespace kov {

namespace {

constexpr MenuItem kRaidTray[] = {
    {32773, "&SATA Info"},
    {32777, "&About"},
    {0, ""},
    {32774, "&Exit"},
};

constexpr MenuItem kSwapwatchTray[] = {
    {32771, "Device &Iformation"},
    {32772, "&About"},
    {32774, "&Exit"},
};

} // namespace

std::span<const MenuItem> menuResource(int number) {
    switch (number) {
    case kRaidTrayMenu:
        return kRaidTray;
    case kSwapwatchTrayMenu:
        return kSwapwatchTray;
    default:
        return {};
    }
}

} // namespace kov
