#pragma once
// The configuration sectors of a rebuild: which disk takes which member position, the sectors
// that make the new disks members, and the undo that puts the old sectors back.
#include "library/ConfigSectorCodec.h"
#include "library/PlatformServices.h"
#include "platform/DiskClaim.h"
#include "raid/copy/CopyJob.h"

#include <array>
#include <cstdint>

namespace kov {

// The disks of all members in slot order after the rebuild.
struct RebuildMembers {
    std::array<MemberSlot, kMembersPerArray> disks{};
    std::uint8_t count = 0;
    int newDiskPosition = -1; // RAID 5: the position the new disk takes

    // Their disk indices, for the hand-off to the driver.
    std::array<std::uint8_t, kMembersPerArray> diskIndices() const;
};

// RAID 1: source 0, target 0. RAID 0+1: the new half in its own slots (targets first when the
// surviving half is slots 2 and 3). RAID 5: the new disk in the slot that is not present, the
// survivors in the present slots, in order.
RebuildMembers BuildRebuildMembers(const CopyJob& job,
                                   const std::array<std::uint8_t, 4>& slotPresent);

// "KovRaid5_SET%d" with one more than the set number held in setId.
std::string Raid5RebuildName(std::uint8_t setId);

// The sector every member gets (memberPort and the staggered time are set per member).
RaidConfigSector ComposeRebuildSector(const CopyJob& job, const RebuildMembers& members,
                                      const SectorBytes& savedSector, std::uint32_t created);

// Reads the survivors' configuration sector into `savedSector` (source slot 0 first; when it
// cannot be read, the next source slot), then writes the rebuilt array's sector to every
// member; write results are ignored, the driver refresh shows what took effect. Staggered
// (RAID 5 at START): the new disk carries created + 16. False, with nothing written, when no
// survivor's sector could be read: without it the undo could not put the array back.
bool WriteRebuildConfig(const PlatformServices& services, const DiskClaim& claim,
                        const CopyJob& job, const RebuildMembers& members, SectorBytes& savedSector,
                        std::uint32_t created, bool staggered);

// Puts back what WriteRebuildConfig replaced: the saved sector (with each disk's own
// memberPort) on the members that were there before, zeros on the new disks. Every write is
// made; true when every one succeeded.
bool RestoreRebuildConfig(const PlatformServices& services, const DiskClaim& claim,
                          const CopyJob& job, std::uint8_t presentMembers,
                          const SectorBytes& savedSector);

} // namespace kov
