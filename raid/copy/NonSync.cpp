/*
 * Finds the arrays of a controller whose mirror halves are out of step and prepares their repair.
 * A check scans the inventory records and hands the list to a port, which shows it. Source and
 * target disks are then picked from the per-disk marks, and once the operator has settled the
 * matter the mark is cleared on the disks themselves. The inventory is the shared state: clearing
 * re-reads what it wrote, so that a later check works on fresh records.
 */
#include "raid/copy/NonSync.h"

#include "library/SectorIo.h"
#include "raid/pages/ChangeClaim.h"

#include <array>

namespace kov {

namespace {

constexpr std::size_t kNonSyncByte = 62;

// Guards every index into the controller's disk table here, so it has to come before a disk's mark
// or port is looked up.
bool validDisk(std::uint8_t index) {
    return index < kDisksPerController;
}

} // namespace

// Unused places keep 0xFF: with arrays 1 and 3 flagged the result is {1, 3, 0xFF, 0xFF} and count
// 2.
NonSyncArrays FindNonSyncArrays(const RaidInventory& inventory, int controller) {
    NonSyncArrays found;
    const ControllerRecord& c = inventory.controllers[static_cast<std::size_t>(controller)];
    for (std::size_t a = 0; a < c.arrays.size() && found.count < found.arrays.size(); ++a) {
        const ArrayRecord& r = c.arrays[a];
        if (r.exists != 0 && r.nonSync != 0)
            found.arrays[found.count++] = static_cast<std::uint8_t>(a);
    }
    return found;
}

bool CheckNonSync(const RaidInventory& inventory, int controller, NonSyncArrays& found,
                  NonSyncOptionPort* port) {
    // Emptied before the first return, so a caller that keeps the list does not go on seeing
    // arrays from an earlier check.
    found = NonSyncArrays{};
    if (inventory.controllers[static_cast<std::size_t>(controller)].arrayCount == 0)
        return false;
    found = FindNonSyncArrays(inventory, controller);
    if (found.count == 0)
        return false;
    if (port != nullptr)
        port->ShowNonSyncOption(controller, found);
    // Returned after the port call whatever the operator did there; it tells that arrays were
    // found, not that they still are out of step.
    return true;
}

bool PickSyncPairs(const RaidInventory& inventory, int controller, int array, SyncPairs& pairs) {
    pairs = SyncPairs{};
    const ControllerRecord& c = inventory.controllers[static_cast<std::size_t>(controller)];
    const ArrayRecord& r = c.arrays[static_cast<std::size_t>(array)];
    auto member = [&](int k) {
        return r.members[static_cast<std::size_t>(k)].diskIndex;
    };
    auto marked = [&](std::uint8_t d) {
        return c.disks[d].configNonSync != 0;
    };

    if (r.type == kTypeRaid1) {
        const std::uint8_t m0 = member(0);
        const std::uint8_t m1 = member(1);
        // Both members must be there: a mirror with one member has nothing to copy onto.
        if (!validDisk(m0) || !validDisk(m1))
            return false;
        // Member 0 wins when both are marked. With members 2 and 5 and disk 2 marked, the result
        // is {2, 0xFF, 5, 0xFF}: one source, one target.
        const bool firstKeeps = marked(m0);
        pairs.disks[0] = firstKeeps ? m0 : m1;
        pairs.disks[2] = firstKeeps ? m1 : m0;
        return true;
    }
    if (r.type == kTypeRaid01) {
        for (int h = 0; h < 2; ++h) {
            const std::uint8_t a = member(2 * h);
            const std::uint8_t b = member(2 * h + 1);
            // Half h is members 2h and 2h + 1, and only a half with both disks there and marked
            // can be the source. If just members 2 and 3 are marked, h = 1 is taken and members 0
            // and 1 become the targets.
            if (!validDisk(a) || !validDisk(b) || !marked(a) || !marked(b))
                continue;
            const int o = 1 - h;
            const std::uint8_t t1 = member(2 * o);
            const std::uint8_t t2 = member(2 * o + 1);
            if (!validDisk(t1) || !validDisk(t2))
                return false;
            pairs.disks = {a, b, t1, t2};
            return true;
        }
        return false;
    }
    return false;
}

bool ClearNonSync(RaidInventory& inventory, int controller, int array) {
    ControllerRecord& c = inventory.controllers[static_cast<std::size_t>(controller)];
    const ArrayRecord& r = c.arrays[static_cast<std::size_t>(array)];
    const PlatformServices& services = inventory.services();
    // The count comes from the record, so it is capped before it is used to index the member list
    // and to size the claim.
    const std::uint8_t present = r.presentMembers <= kMembersPerArray
                                     ? r.presentMembers
                                     : static_cast<std::uint8_t>(kMembersPerArray);
    // Copy the member list: readDiskConfig below does not touch it, but refreshArray does.
    const auto members = r.members;
    std::array<std::uint8_t, kMembersPerArray> disks{};
    for (std::size_t k = 0; k < present; ++k)
        disks[k] = members[k].diskIndex;
    const DiskClaim claim = claimForChange(inventory, controller, std::span(disks).first(present));
    if (claim.inUse())
        return false;
    bool all = true;
    for (std::size_t k = 0; k < present; ++k) {
        const std::uint8_t d = members[k].diskIndex;
        if (!validDisk(d))
            continue;
        const DiskRecord& disk = c.disks[d];
        std::array<std::uint8_t, 512> sector{};
        if (!ReadSectors(services, claim, disk.port, disk.subport, sector, disk.configLba)) {
            all = false;
            continue;
        }
        // The sector was read first so that the other 511 bytes go back unchanged.
        sector[kNonSyncByte] = 0;
        if (!WriteSectors(services, claim, disk.port, disk.subport, sector, disk.configLba)) {
            all = false;
            continue;
        }
        inventory.readDiskConfig(controller, d);
    }
    // Done once after the loop, when the disk records have been re-read, and also when some member
    // failed.
    inventory.refreshArray(controller, array, false);
    return all;
}

void RecheckAfterChange(RaidInventory& inventory) {
    if (inventory.createPageOpen != 0 && inventory.createPage != nullptr)
        inventory.createPage->ResetCreatePage();
    if (inventory.deletePageOpen != 0 && inventory.deletePage != nullptr)
        inventory.deletePage->RefreshDeletePage();
    if (inventory.infoPageOpen != 0 && inventory.infoPage != nullptr) {
        inventory.infoPage->EnableInfoViews();
        inventory.infoPage->ShowPhysicalView();
    }
    // Comes last because the check may open the modal option dialog; the pages behind it are up to
    // date by then.
    if (inventory.mainSheet != nullptr)
        inventory.mainSheet->CheckNonSync(inventory.selectedController);
}

} // namespace kov
