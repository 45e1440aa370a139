#pragma once
// Disks of 2^32 sectors (2 TiB) or more stay out of arrays: the configuration sector holds
// 32-bit sector counts, so no array can describe such a disk and the place of its own
// configuration sector cannot be named. They stay usable, and listed, as single disks.
#include "library/InventoryRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kov {

// The refusal to show when one of `disks` (disk indexes of `controller`, 0xFF for none) is
// such a disk; nothing when none is.
std::optional<std::string> LargeDiskRefusal(const ControllerRecord& controller,
                                            std::span<const std::uint8_t> disks);

} // namespace kov
