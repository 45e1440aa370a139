/*
 * Looks through the given disks in order and words a refusal for the first one flagged as too
 * large, so later ones go unreported until that one is dropped.
 */
#include "raid/pages/DiskSizeRule.h"

#include "library/RecordText.h"

#include <cstdio>

namespace kov {

std::optional<std::string> LargeDiskRefusal(const ControllerRecord& controller,
                                            std::span<const std::uint8_t> disks) {
    for (const std::uint8_t index : disks) {
        // Skips 0xFF placeholders before they can index the disk records.
        if (index >= kDisksPerController)
            continue;
        const DiskRecord& d = controller.disks[index];
        // Only the flag value 1 refuses a disk; the sector count itself is not compared here.
        if (d.capacityOverflow != 1)
            continue;
        char where[48];
        if (controller.family == 4 && d.port < kPortsPerController &&
            controller.ports[d.port].pmAttached == 1)
            std::snprintf(where, sizeof where, "Port %d - Subport %d", d.port + 1, d.subport + 1);
        else
            std::snprintf(where, sizeof where, "SATA - %d", d.port + 1);
        return "The disk on " + std::string(where) + " (" + recordText(d.capacityText) +
               ") is too large for an array.\nArray configurations hold 32-bit sector counts: "
               "only disks of fewer than 4294967296 sectors (2 TiB) can be members.\nThe disk "
               "stays usable as a single disk.";
    }
    return std::nullopt;
}

} // namespace kov
