#include "raid/pages/DeleteArray.h"

#include "library/ConfigSectorCodec.h"
#include "library/RecordText.h"
#include "library/SectorIo.h"
#include "platform/driver/Endian.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"

#include <algorithm>
#include <array>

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
void resignBootSector(const PlatformServices& services, const std::string& path,
                      const DiskRecord& disk) {
    std::array<std::uint8_t, 512> sector{};
    if (!ReadSectors(services, path, disk.port, disk.subport, sector, 0))
        return;
    storeLe32(sector.data() + kSignatureOffset, diskSignatureFor(disk.port, disk.subport));
    WriteSectors(services, path, disk.port, disk.subport, sector, 0);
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

ChangeResult DeleteArray(RaidInventory& inventory, int i, int a, bool keepData) {
    if (!validController(inventory, i) || a < 0 || a >= kArraysPerController)
        return ChangeResult::NotPossible;
    ControllerRecord& c = inventory.controllers[i];
    const ArrayRecord& array = c.arrays[a];
    if (!array.exists || array.type == 0)
        return ChangeResult::NotPossible;
    const PlatformServices& services = inventory.services();
    const std::string path = recordText(c.physicalDrivePath);

    const int present = std::min<int>(array.presentMembers, kMembersPerArray);
    for (int k = 0; k < present; ++k) {
        const std::uint8_t d = array.members[k].diskIndex;
        if (d >= kDisksPerController)
            continue;
        DiskRecord& disk = c.disks[d];
        if (keepData)
            resignBootSector(services, path, disk);
        else
            stampBootSector(services, path, disk.port, disk.subport);
        if (!inventory.writeConfigSector(i, d, zeroConfigSector()))
            return ChangeResult::WriteFailed;
        inventory.readDiskConfig(i, d);
        disk.configDirty = 1;
    }
    return inventory.applyConfiguration(i, kDeleteRefreshFailed) ? ChangeResult::Applied
                                                                 : ChangeResult::ApplyFailed;
}

ChangeResult DegradeArray(RaidInventory& inventory, int i, int a) {
    if (!validController(inventory, i) || a < 0 || a >= kArraysPerController)
        return ChangeResult::NotPossible;
    ControllerRecord& c = inventory.controllers[i];
    const ArrayRecord& array = c.arrays[a];
    if (!array.exists || !HasCompleteHalf(array) || array.presentMembers == 0 ||
        array.members[0].diskIndex >= kDisksPerController)
        return ChangeResult::NotPossible;

    // Disk of each member slot; entries are compacted in slot order.
    std::array<int, kMembersPerArray> slotDisk{-1, -1, -1, -1};
    for (int slot = 0, k = 0; slot < kMembersPerArray && k < array.presentMembers; ++slot)
        if (array.slotPresent[slot] == 1)
            slotDisk[slot] = array.members[k++].diskIndex;

    const std::uint8_t firstSet = ChooseSetIdFrom(c, 0x20);
    const DiskRecord& first = c.disks[array.members[0].diskIndex];
    std::array<std::uint8_t, 512> bytes{};
    if (!ReadSectors(inventory.services(), recordText(c.physicalDrivePath), first.port,
                     first.subport, bytes, first.configLba))
        return ChangeResult::NotPossible;
    const RaidConfigSector read = parseConfigSector(bytes);
    if (!read.valid() || read.type() != kTypeRaid01)
        return ChangeResult::NotPossible;

    for (int half = 0; half < 2; ++half) {
        const std::uint8_t setId = static_cast<std::uint8_t>(firstSet + half);
        auto portNibble = [&](int slot) -> std::uint32_t {
            if (slotDisk[slot] >= 0)
                return (c.disks[slotDisk[slot]].port + 1u) & 0xF;
            return read.memberPortOf(slot); // a missing member keeps its place
        };
        RaidConfigSector sector = read;
        sector.descriptor =
            kDegradedDescriptor | (portNibble(2 * half) << 20) | (portNibble(2 * half + 1) << 16);
        sector.created = read.created + 16u * static_cast<std::uint32_t>(half + 1);
        sector.name = {};
        const std::string name = DegradedArrayName(setId);
        std::copy_n(name.begin(), std::min(name.size(), sector.name.size() - 1),
                    sector.name.begin());
        sector.nonSync = 0;
        sector.setId = setId;
        for (int slot = 2 * half; slot < 2 * half + 2; ++slot) {
            if (slotDisk[slot] < 0)
                continue;
            const auto d = static_cast<std::uint8_t>(slotDisk[slot]);
            DiskRecord& disk = c.disks[d];
            sector.memberPort = static_cast<std::uint8_t>(disk.port + 1);
            if (!inventory.writeConfigSector(i, d, sector))
                return ChangeResult::WriteFailed;
            inventory.readDiskConfig(i, d);
            disk.configDirty = 1;
        }
    }
    return inventory.applyConfiguration(i, kDegradeRefreshFailed) ? ChangeResult::Applied
                                                                  : ChangeResult::ApplyFailed;
}

std::optional<ChangeResult> ConfirmAndDelete(RaidInventory& inventory, int i, int a,
                                             int degradeOption, MsgOwner owner) {
    const ArrayRecord& array = inventory.controllers[i].arrays[a];
    MessageBox& box = inventory.services().messageBox;
    if (array.bootable && box.show({kDeleteBootWarning, kWarningCaption, MsgButtons::YesNo,
                                    MsgIcon::Exclamation, owner}) != MsgAnswer::Yes)
        return std::nullopt;
    const DeleteAction action = ChooseDeleteAction(array, degradeOption);
    if (box.show({DeleteConfirmation(action, ArrayName(array)), kConfirmCaption, MsgButtons::YesNo,
                  MsgIcon::Exclamation, owner}) != MsgAnswer::Yes)
        return std::nullopt;
    switch (action) {
    case DeleteAction::Degrade:
        return DegradeArray(inventory, i, a);
    case DeleteAction::DeleteKeepData:
        return DeleteArray(inventory, i, a, true);
    case DeleteAction::DeleteFresh:
        break;
    }
    return DeleteArray(inventory, i, a, false);
}

} // namespace kov
