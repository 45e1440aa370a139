#pragma once
// What the main window shows, decided here so that every view shows the same: the tree items'
// tags and texts, and the 14 values of the information list for a selection.
#include "swapwatch/MonitorInventory.h"

#include <array>
#include <cstdint>
#include <string>

namespace kov::swapwatch {

inline constexpr int kInfoRows = 14;

// A tree item's tag: 256 x (adapter + 1) + 16 x (channel + 1) + (position + 1).
struct TreeTag {
    int adapter = -1;
    int channel = -1;
    int position = -1;
};
std::uint32_t encodeTag(TreeTag tag);
TreeTag decodeTag(std::uint32_t tag);

// Captions and the row kinds of the information list.
enum class InfoRowKind { Odd, Even, Heading };
struct InfoRow {
    const char* caption;
    int image; // 0 device heading, 1 odd, 2 even, 3 RAID heading
    InfoRowKind kind;
};
extern const std::array<InfoRow, kInfoRows> kInfoRowLayout;

// The tree text of a present device: the model with every blank followed by a blank left
// out, written back into the record (so later texts agree with the tree).
std::string squeezeModel(DeviceRecord& device);

// The 14 values for (adapter, channel, position), each -1 when absent.
std::array<std::string, kInfoRows> deviceInfoValues(const MonitorInventory& inventory, int adapter,
                                                    int channel, int position);

std::string supportedModeText(std::uint16_t code);
std::string currentModeText(const DeviceRecord& device);

inline constexpr const char* kIllustration =
    "[ ILLUSTRATION ] \n- You can get some information by clicking adapter's, channel's or "
    "device's name on the tree spreading sketch. ";
inline constexpr const char* kIntervalWarning =
    " Warning : Time interval between the two continual hot plug actions must be over 5 "
    "seconds !";
inline constexpr const char* kVersionText = "   Version 2.50";
inline constexpr const char* kAboutTitle = "About Kov Hot Plug Application";
inline constexpr const char* kAboutLine = "Kov Hot Plug Application Version 2.50";
inline constexpr const char* kAboutMenuText = "&About Kov Hot Plug Application";

} // namespace kov::swapwatch
