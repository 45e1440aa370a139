#include "raid/pages/DeleteArray.h"

#include "library/ConfigSectorCodec.h"
#include "library/RecordText.h"
#include "library/SectorIo.h"
#include "platform/driver/Endian.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/ChangeClaim.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kov {
namespace {

constexpr const char* kDeleteRefreshFailed =
    "Fail to refresh the device after deleting.\nPlease restart windows to refresh it.";
constexpr const char* kDegradeRefreshFailed =
    "Fail to refresh the device after degrading.\nPlease restart windows to refresh it.";
constexpr std::uint32_t kDegradedDescriptor = 0x22000010;
constexpr std::size_t kSignatureOffset = 440;

bool validController(const RaidInventory& inventory, int controller) {
    return controller >= 0 && controller < inventory.controllerCount;
}

// Sector 0 keeps its partitions and gets the signature a fresh boot sector would carry, so
// that the operating system sees each former member as a disk of its own.
void resignBootSector(const PlatformServices& services, const DiskClaim& claim,
                      const DiskRecord& disk) {
    std::array<std::uint8_t, 512> sector{};
    if (!ReadSectors(services, claim, disk.port, disk.subport, sector, 0))
        return;
    storeLe32(sector.data() + kSignatureOffset, diskSignatureFor(disk.port, disk.subport));
    WriteSectors(services, claim, disk.port, disk.subport, sector, 0);
}

// The driver re-reads what was written even when a write failed: it would otherwise go on
// presenting the old array over members whose sectors changed, which nothing can then select.
// What it re-reads (a broken array) can be deleted or degraded again.
ChangeResult applyAfterWrites(RaidInventory& inventory, int controller, bool allWritten,
                              const char* refreshFailed) {
    const bool applied = inventory.applyConfiguration(controller, refreshFailed);
    if (!allWritten)
        return ChangeResult::WriteFailed;
    return applied ? ChangeResult::Applied : ChangeResult::ApplyFailed;
}

// Every "%s" of the pattern becomes the array's name.
std::string withName(std::string text, const std::string& name) {
    for (std::size_t at = text.find("%s"); at != std::string::npos;
         at = text.find("%s", at + name.size()))
        text.replace(at, 2, name);
    return text;
}

} // namespace

std::string ArrayName(const ArrayRecord& array) {
    return recordText(array.name);
}

DeleteAction ChooseDeleteAction(const ArrayRecord& array, int degradeOption) {
    if (array.type == kTypeRaid1)
        return DeleteAction::DeleteKeepData;
    if (array.type == kTypeRaid01 && degradeOption == 1)
        return DeleteAction::Degrade;
    return DeleteAction::DeleteFresh;
}

std::string DeleteConfirmation(DeleteAction action, const std::string& name) {
    switch (action) {
    case DeleteAction::DeleteKeepData:
        return withName("After deleteing, two members changed as single disk reserving the same "
                        "data of %s.\n\nPlease make sure that you want to delete %s ?",
                        name);
    case DeleteAction::Degrade:
        return withName("After degrading, members changed as two Raid 0 array reserving the same "
                        "data of %s.\nIf %s is broken, one of them would be a broken Raid 0 "
                        "array.\n\nPlease make sure that you want to delete %s ?",
                        name);
    case DeleteAction::DeleteFresh:
        break;
    }
    return withName("After deleteing, all members of %s changed as single disk with all data "
                    "losing.\n\nPlease make sure that you want to delete %s ?",
                    name);
}

ChangeResult DeleteArray(RaidInventory& inventory, int i, int a, bool keepData, MsgOwner owner) {
    if (!validController(inventory, i) || a < 0 || a >= kArraysPerController)
        return ChangeResult::NotPossible;
    ControllerRecord& c = inventory.controllers[i];
    const ArrayRecord& array = c.arrays[a];
    if (!array.exists || array.type == 0)
        return ChangeResult::NotPossible;
    const PlatformServices& services = inventory.services();
    const int present = std::min<int>(array.presentMembers, kMembersPerArray);
    std::array<std::uint8_t, kMembersPerArray> members{};
    for (int k = 0; k < present; ++k)
        members[k] = array.members[k].diskIndex;
    const DiskClaim claim = claimForChange(inventory, i, std::span(members).first(present), owner);
    if (claim.inUse())
        return ChangeResult::InUse;

    bool written = true;
    for (int k = 0; k < present && written; ++k) {
        const std::uint8_t d = members[k];
        if (d >= kDisksPerController)
            continue;
        DiskRecord& disk = c.disks[d];
        if (keepData)
            resignBootSector(services, claim, disk);
        else
            stampBootSector(services, claim, disk.port, disk.subport);
        written = inventory.writeConfigSector(claim, i, d, zeroConfigSector());
        inventory.readDiskConfig(i, d);
        disk.configDirty = 1;
    }
    return applyAfterWrites(inventory, i, written, kDeleteRefreshFailed);
}

namespace {

// What a degrade of one RAID 0+1 writes: the sector it starts from, the disk of each member
// slot, and which halves an earlier attempt (one that stopped at a failed write) already
// wrote in part.
struct DegradePlan {
    RaidConfigSector read{};                       // the RAID 0+1 sector of a present member
    std::array<int, kMembersPerArray> slotDisk{};  // -1: not present in the RAID 0+1
    std::array<bool, kMembersPerArray> degraded{}; // missing here, but carries its half already
    std::array<int, 2> halfSet{-1, -1};            // the set an earlier attempt gave the half
    std::array<std::uint32_t, 2> descriptor{};
};

std::uint32_t halfCreated(const RaidConfigSector& read, int half) {
    return read.created + 16u * static_cast<std::uint32_t>(half + 1);
}

// Nothing when the array is not a RAID 0+1 whose sector can be read, or when no half of it
// would be complete afterwards.
std::optional<DegradePlan> planDegrade(RaidInventory& inventory, int i, int a) {
    if (!validController(inventory, i) || a < 0 || a >= kArraysPerController)
        return std::nullopt;
    ControllerRecord& c = inventory.controllers[i];
    const ArrayRecord& array = c.arrays[a];
    if (!array.exists || array.type != kTypeRaid01)
        return std::nullopt;
    const PlatformServices& services = inventory.services();
    const std::string path = recordText(c.physicalDrivePath);
    auto readSector = [&](const DiskRecord& disk, RaidConfigSector& out) {
        std::array<std::uint8_t, 512> bytes{};
        if (!ReadSectors(services, path, disk.port, disk.subport, bytes, disk.configLba))
            return false;
        out = parseConfigSector(bytes);
        return true;
    };

    // Disk of each member slot; entries are compacted in slot order. An entry that names no
    // disk record takes its slot but is left out like a missing member.
    DegradePlan plan;
    plan.slotDisk = {-1, -1, -1, -1};
    int firstDisk = -1;
    for (int slot = 0, k = 0; slot < kMembersPerArray && k < array.presentMembers; ++slot) {
        if (array.slotPresent[slot] != 1)
            continue;
        const std::uint8_t d = array.members[k++].diskIndex;
        if (d < kDisksPerController) {
            plan.slotDisk[slot] = d;
            firstDisk = firstDisk < 0 ? d : firstDisk;
        }
    }
    if (firstDisk < 0 || !readSector(c.disks[firstDisk], plan.read) || !plan.read.valid() ||
        plan.read.type() != kTypeRaid01)
        return std::nullopt;

    bool completeHalf = false;
    for (int half = 0; half < 2; ++half) {
        auto portNibble = [&](int slot) -> std::uint32_t {
            if (plan.slotDisk[slot] >= 0)
                return (c.disks[plan.slotDisk[slot]].port + 1u) & 0xF;
            return plan.read.memberPortOf(slot); // a missing member keeps its place
        };
        plan.descriptor[half] =
            kDegradedDescriptor | (portNibble(2 * half) << 20) | (portNibble(2 * half + 1) << 16);
        bool whole = true;
        for (int slot = 2 * half; slot < 2 * half + 2; ++slot) {
            if (plan.slotDisk[slot] >= 0)
                continue;
            // The disk at the slot's port may hold this half's sector from an earlier attempt.
            const int port = plan.read.memberPortOf(slot) - 1;
            for (int d = 0; d < kDisksPerController && port >= 0; ++d) {
                const DiskRecord& disk = c.disks[d];
                RaidConfigSector held;
                if (disk.present && disk.port == port && disk.hasConfig &&
                    disk.configType == kTypeRaid0 && readSector(disk, held) && held.valid() &&
                    held.descriptor == plan.descriptor[half] &&
                    held.created == halfCreated(plan.read, half) && held.memberPort == port + 1) {
                    plan.degraded[slot] = true;
                    plan.halfSet[half] = held.setId;
                    break;
                }
            }
            whole = whole && plan.degraded[slot];
        }
        completeHalf = completeHalf || whole;
    }
    if (!completeHalf)
        return std::nullopt; // neither half could run
    return plan;
}

} // namespace

bool IsDegradePossible(RaidInventory& inventory, int controller, int arrayIndex) {
    return planDegrade(inventory, controller, arrayIndex).has_value();
}

ChangeResult DegradeArray(RaidInventory& inventory, int i, int a, MsgOwner owner) {
    const std::optional<DegradePlan> plan = planDegrade(inventory, i, a);
    if (!plan)
        return ChangeResult::NotPossible;
    ControllerRecord& c = inventory.controllers[i];
    const RaidConfigSector& read = plan->read;

    // Set identifiers: the first free one from 0x20 and the next, unless an earlier attempt
    // gave a half its set already.
    std::array<std::uint8_t, kMembersPerArray> members{};
    std::size_t count = 0;
    for (const int d : plan->slotDisk)
        if (d >= 0)
            members[count++] = static_cast<std::uint8_t>(d);
    const DiskClaim claim = claimForChange(inventory, i, std::span(members).first(count), owner);
    if (claim.inUse())
        return ChangeResult::InUse;

    std::array<std::uint8_t, 2> sets{};
    if (plan->halfSet[0] < 0 && plan->halfSet[1] < 0) {
        sets[0] = ChooseSetIdFrom(c, 0x20);
        sets[1] = static_cast<std::uint8_t>(sets[0] + 1);
    } else {
        for (int half = 0; half < 2; ++half)
            sets[half] = plan->halfSet[half] >= 0 ? static_cast<std::uint8_t>(plan->halfSet[half])
                                                  : ChooseSetIdFrom(c, 0x20);
    }

    bool allWritten = true;
    for (int half = 0; half < 2 && allWritten; ++half) {
        const std::uint8_t setId = sets[half];
        RaidConfigSector sector = read;
        sector.descriptor = plan->descriptor[half];
        sector.created = halfCreated(read, half);
        sector.name = {};
        const std::string name = DegradedArrayName(setId);
        std::copy_n(name.begin(), std::min(name.size(), sector.name.size() - 1),
                    sector.name.begin());
        sector.nonSync = 0;
        sector.setId = setId;
        for (int slot = 2 * half; slot < 2 * half + 2 && allWritten; ++slot) {
            if (plan->slotDisk[slot] < 0)
                continue;
            const auto d = static_cast<std::uint8_t>(plan->slotDisk[slot]);
            DiskRecord& disk = c.disks[d];
            sector.memberPort = static_cast<std::uint8_t>(disk.port + 1);
            allWritten = inventory.writeConfigSector(claim, i, d, sector);
            inventory.readDiskConfig(i, d);
            disk.configDirty = 1;
        }
    }
    return applyAfterWrites(inventory, i, allWritten, kDegradeRefreshFailed);
}

std::optional<ChangeResult> ConfirmAndDelete(RaidInventory& inventory, int i, int a,
                                             int degradeOption, MsgOwner owner) {
    const std::optional<ArrayIdentity> confirmed = ArrayIdentityOf(inventory, i, a);
    if (!confirmed)
        return ChangeResult::NotPossible;
    // Where the array the questions are about is now; nothing after a message when it is gone.
    std::optional<int> slot;
    auto stillHeld = [&] {
        slot = FindConfirmedArray(inventory, *confirmed);
        if (!slot)
            ShowTargetsChanged(inventory, owner);
        return slot.has_value();
    };
    if (!stillHeld())
        return ChangeResult::Changed;
    const ArrayRecord array = inventory.controllers[i].arrays[a]; // a refresh may reuse the slot
    MessageBox& box = inventory.services().messageBox;
    if (array.bootable && box.show({kDeleteBootWarning, kWarningCaption, MsgButtons::YesNo,
                                    MsgIcon::Exclamation, owner}) != MsgAnswer::Yes)
        return std::nullopt;
    if (array.bootable && !stillHeld())
        return ChangeResult::Changed;
    const DeleteAction action = ChooseDeleteAction(array, degradeOption);
    if (box.show({DeleteConfirmation(action, ArrayName(array)), kConfirmCaption, MsgButtons::YesNo,
                  MsgIcon::Exclamation, owner}) != MsgAnswer::Yes)
        return std::nullopt;
    if (!stillHeld())
        return ChangeResult::Changed;
    switch (action) {
    case DeleteAction::Degrade:
        return DegradeArray(inventory, i, *slot, owner);
    case DeleteAction::DeleteKeepData:
        return DeleteArray(inventory, i, *slot, true, owner);
    case DeleteAction::DeleteFresh:
        break;
    }
    return DeleteArray(inventory, i, *slot, false, owner);
}

} // namespace kov
