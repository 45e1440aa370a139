#pragma once
// The reload after configuration sectors were written and the driver was asked to re-read
// them. It fails, changing nothing, while the controller device cannot be opened yet.
#include "library/RaidInventory.h"

namespace kov {

enum class ReloadScope {
    Arrays,     // configuration sectors changed: the arrays are queried again
    Controller, // a port was re-enumerated: every disk is identified again, then the arrays
};

// For controller `controller` (the one that was changed, whichever the pages show now):
// re-maps the physical drive, refreshes the arrays (or the whole controller), clears the
// configDirty marks, the counts and reloadPending. When it is the controller the pages show,
// the open pages redraw (inventory.createPage, deletePage, infoPage) and the main sheet checks
// it for arrays out of step; another controller is shown afresh when the user selects it.
// Hooks left null are skipped. True when the controller could be reloaded.
bool RefreshAfterChange(RaidInventory& inventory, int controller,
                        ReloadScope scope = ReloadScope::Arrays);

// The same for the selected controller.
bool RefreshAfterChange(RaidInventory& inventory);

} // namespace kov
