#pragma once
// The create page's table of single disks: which disks may become members and the role the
// user gave each. Only a disk at subport 0 can be a single disk, so four entries suffice.
#include <array>
#include <cstdint>

namespace kov {

enum DiskRole : std::uint8_t {
    kRoleAvailable = 1,
    kRoleSource = 2,
    kRoleDestination = 3,
};

struct SingleDiskEntry {
    std::uint8_t disk = 0xFF; // index of the DiskRecord within the controller
    std::uint8_t role = 0xFF; // DiskRole
};

struct SingleDiskTable {
    std::array<SingleDiskEntry, 4> entries{};
    std::uint8_t count = 0; // entries in use
};

} // namespace kov
