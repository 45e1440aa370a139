#pragma once
// The reload after configuration sectors were written and the driver was asked to re-read
// them. It fails, changing nothing, while the controller device cannot be opened yet.
#include "library/RaidInventory.h"

namespace kov {

// For the selected controller: re-maps the physical drive, refreshes the arrays, clears the
// configDirty marks and the counts, then lets the open pages redraw (inventory.createPage,
// deletePage, infoPage) and the main sheet check for arrays out of step. Hooks left null are
// skipped. True when the controller could be reloaded.
bool RefreshAfterChange(RaidInventory& inventory);

} // namespace kov
