/*
 * Brings a controller's inventory record up to date after a change and then redraws the pages that
 * show it. Opening the device serves as the readiness test, and a false result lets ReloadLoop try
 * again on a later tick. The records and counts are renewed before any page hook runs, so the
 * pages draw from the new state.
 */
#include "raid/pages/RefreshAfterChange.h"

namespace kov {

bool RefreshAfterChange(RaidInventory& inventory, int i, ReloadScope scope) {
    if (i < 0 || i >= inventory.controllerCount)
        return false;
    ControllerRecord& c = inventory.controllers[i];

    // The driver keeps the device closed to opening until it has re-read the sectors.
    inventory.openController(i);
    // Resetting the handle to 0 leaves no invalid value behind; reloadPending stays as it was,
    // since the reload is still due.
    if (c.handle == kInvalidHandle) {
        c.handle = 0;
        return false;
    }
    // The handle was needed just to prove that the device opens, so it is closed before the
    // refresh begins.
    inventory.services().io.close(c.handle);
    c.handle = 0;

    inventory.mapPhysicalDrive(i);
    if (scope == ReloadScope::Controller) {
        // A re-enumeration may have found disks that no event announced.
        inventory.refreshController(i, false);
    } else {
        const int arraySlots = familyShape(c.family).arrays;
        for (int a = 0; a < arraySlots; ++a)
            inventory.refreshArray(i, a, false);
    }
    for (DiskRecord& d : c.disks)
        d.configDirty = 0;
    c.singleDiskCount = inventory.countSingleDisks(i);
    c.arrayCount = inventory.countArrays(i);
    c.reloadPending = 0;

    // The record is now current, but the pages show another controller and must not be redrawn for
    // this one.
    if (i != inventory.selectedController)
        return true;
    if (inventory.createPageOpen && inventory.createPage)
        inventory.createPage->ResetCreatePage();
    if (inventory.deletePageOpen && inventory.deletePage)
        inventory.deletePage->RefreshDeletePage();
    if (inventory.infoPage) {
        inventory.infoPage->EnableInfoViews();
        inventory.infoPage->ShowPhysicalView();
    }
    if (inventory.mainSheet)
        inventory.mainSheet->CheckNonSync(i);
    return true;
}

bool RefreshAfterChange(RaidInventory& inventory) {
    return RefreshAfterChange(inventory, inventory.selectedController);
}

} // namespace kov
