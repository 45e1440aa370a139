#pragma once
// How a copy dialog names a disk: model, capacity text and its place on the controller.
#include "library/InventoryRecords.h"

#include <string>

namespace kov {

// "%s %s  (SATA-%d)" with model, capacity text and port + 1; on a family 4 controller whose
// port carries a port multiplier "%s %s  (Port %d - Subport %d)" with port + 1, subport + 1.
std::string DescribeDisk(const ControllerRecord& controller, const DiskRecord& disk);

} // namespace kov
