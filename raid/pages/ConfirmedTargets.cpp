/*
 * Takes snapshots of disks and arrays by value and compares them with the live records later.
 * SingleDiskIdentities() and ArrayIdentityOf() capture before a question; SingleDisksUnchanged()
 * and FindConfirmedArray() check afterwards and refuse while a reload is pending. An array may
 * have moved to another slot, but its disks have to keep their indexes.
 */
#include "raid/pages/ConfirmedTargets.h"

#include <algorithm>

namespace kov {

void ShowTargetsChanged(RaidInventory& inventory, MsgOwner owner) {
    inventory.services().messageBox.show(
        {kTargetsChanged, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner});
}

DiskIdentity DiskIdentityOf(const ControllerRecord& c, std::uint8_t disk) {
    DiskIdentity id;
    id.disk = disk;
    // An index out of range, such as 0xFF, yields an identity with blank model and serial and
    // capacity 0.
    if (disk >= kDisksPerController)
        return id;
    const DiskRecord& d = c.disks[disk];
    id.model = d.model;
    id.serial = d.serial;
    id.capacity = d.capacity;
    return id;
}

std::vector<DiskIdentity> SingleDiskIdentities(const ControllerRecord& c,
                                               std::span<const std::uint8_t> disks) {
    std::vector<DiskIdentity> ids;
    // The result can be shorter than the input: {2, 0xFF, 5} gives two identities.
    for (std::uint8_t d : disks)
        if (d < kDisksPerController)
            ids.push_back(DiskIdentityOf(c, d));
    return ids;
}

namespace {

bool validController(const RaidInventory& inventory, int controller) {
    return controller >= 0 && controller < inventory.controllerCount;
}

bool isSingleDisk(const DiskRecord& d) {
    return d.present == 1 && d.atSubportZero == 1 && d.hasConfig == 0 && d.isAtapi == 0;
}

} // namespace

bool SingleDisksUnchanged(const RaidInventory& inventory, int controller,
                          std::span<const DiskIdentity> disks) {
    if (!validController(inventory, controller))
        return false;
    const ControllerRecord& c = inventory.controllers[controller];
    if (c.reloadPending != 0)
        return false;
    // The range test comes first because it guards the array access. A disk swapped for another of
    // the same model fails on its serial; an empty list passes.
    return std::all_of(disks.begin(), disks.end(), [&](const DiskIdentity& id) {
        return id.disk < kDisksPerController && isSingleDisk(c.disks[id.disk]) &&
               DiskIdentityOf(c, id.disk) == id;
    });
}

std::optional<ArrayIdentity> ArrayIdentityOf(const RaidInventory& inventory, int controller,
                                             int slot) {
    if (!validController(inventory, controller) || slot < 0 || slot >= kArraysPerController)
        return std::nullopt;
    const ControllerRecord& c = inventory.controllers[controller];
    const ArrayRecord& a = c.arrays[slot];
    if (a.exists != 1 || a.type == 0)
        return std::nullopt;
    ArrayIdentity id;
    id.controller = controller;
    id.setId = a.setId;
    id.type = a.type;
    id.memberCount = a.memberCount;
    id.broken = a.broken;
    // Bounded by the record's count and by the array's size. A four-disk array with one disk
    // missing yields three identities.
    for (int k = 0; k < a.presentMembers && k < kMembersPerArray; ++k)
        id.members.push_back(DiskIdentityOf(c, a.members[k].diskIndex));
    return id;
}

std::optional<int> FindConfirmedArray(const RaidInventory& inventory, const ArrayIdentity& array) {
    if (!validController(inventory, array.controller) ||
        inventory.controllers[array.controller].reloadPending != 0)
        return std::nullopt;
    for (int slot = 0; slot < kArraysPerController; ++slot) {
        const auto now = ArrayIdentityOf(inventory, array.controller, slot);
        // Equality covers state and member order too, so an array that broke while the question
        // was open no longer matches.
        if (now && *now == array)
            return slot;
    }
    return std::nullopt;
}

} // namespace kov
