#pragma once
// The controller the utility works on changed: the open create and delete pages show the new
// controller at once, so that no request is built from the previous controller's disks.
#include "library/RaidInventory.h"

namespace kov {

void ShowSelectedControllerOnPages(RaidInventory& inventory);

} // namespace kov
