/*
 * Builds the one-line text by which a copy dialog names a disk, choosing the location format by
 * whether a port multiplier is attached.
 */
#include "raid/copy/DiskDescription.h"

#include "library/RecordText.h"

#include <cstdio>

namespace kov {

std::string DescribeDisk(const ControllerRecord& controller, const DiskRecord& disk) {
    const std::string model = recordText(disk.model);
    const std::string capacity = recordText(disk.capacityText);
    // The port is tested before it indexes `ports`; an out-of-range port falls back to the SATA
    // form. Port 0 reads "SATA-1".
    const bool portMultiplier = controller.family == 4 && disk.port < kPortsPerController &&
                                controller.ports[disk.port].pmAttached != 0;
    char text[160];
    if (portMultiplier)
        std::snprintf(text, sizeof text, "%s %s  (Port %d - Subport %d)", model.c_str(),
                      capacity.c_str(), disk.port + 1, disk.subport + 1);
    else
        std::snprintf(text, sizeof text, "%s %s  (SATA-%d)", model.c_str(), capacity.c_str(),
                      disk.port + 1);
    return text;
}

} // namespace kov
