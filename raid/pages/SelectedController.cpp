/*
 * Resets the create page and refreshes the delete page, each only when marked open and registered
 * in the inventory.
 */
#include "raid/pages/SelectedController.h"

namespace kov {

void ShowSelectedControllerOnPages(RaidInventory& inventory) {
    if (inventory.createPageOpen && inventory.createPage)
        inventory.createPage->ResetCreatePage();
    if (inventory.deletePageOpen && inventory.deletePage)
        inventory.deletePage->RefreshDeletePage();
}

} // namespace kov
