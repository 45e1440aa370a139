// RaidInventory: the claims every change of the disks is written through.
#include "library/InventoryAccess.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"

#include <cstdio>
#include <vector>

namespace kov {

using namespace inventory;

DiskClaim RaidInventory::claimDisks(int i, std::span<const std::uint8_t> diskIndices) {
    if (!validController(i))
        return {};
    std::vector<DiskPosition> positions;
    for (std::uint8_t d : diskIndices)
        if (validDisk(d))
            positions.push_back(
                {static_cast<std::uint8_t>(d / 4), static_cast<std::uint8_t>(d % 4)});
    return DiskClaim::open(services_.io, recordText(controllers[i].physicalDrivePath), positions);
}

std::string RaidInventory::claimRefusalText(int i, DiskPosition busy) const {
    char name[96];
    const int port = busy.port + 1, subport = busy.subport + 1;
    if (!validController(i) || !validPosition(busy.port, busy.subport)) {
        std::snprintf(name, sizeof name, "Disk %d", port);
        return diskInUseText(name);
    }
    const ControllerRecord& c = controllers[i];
    const std::string model = recordText(c.disks[diskIndexOf(busy.port, busy.subport)].model);
    // Named as the pages name it: by port, and by subport behind a port multiplier.
    if (c.family == 4 && c.ports[busy.port].pmAttached)
        std::snprintf(name, sizeof name, "Port %d - Subport %d (%s)", port, subport, model.c_str());
    else
        std::snprintf(name, sizeof name, "Disk %d (%s)", port, model.c_str());
    return diskInUseText(name);
}

} // namespace kov
