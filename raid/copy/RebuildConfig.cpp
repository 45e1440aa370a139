/*
 * Turns a rebuild job into an ordered member list, writes the configuration sector that makes
 * those disks one array, and can take that write back. BuildRebuildMembers fixes the order,
 * ComposeRebuildSector derives the common sector from it and from the saved one, and
 * WriteRebuildConfig adds what differs per disk. The savedSector that WriteRebuildConfig fills is
 * the input of RestoreRebuildConfig, so the caller must keep that buffer, and the job's source and
 * target slots, unchanged between the two calls.
 */
#include "raid/copy/RebuildConfig.h"

#include "library/SectorIo.h"
#include "raid/copy/RebuildTexts.h"

#include <cstdio>
#include <cstring>

namespace kov {

namespace {

constexpr std::size_t kMemberPortByte = 60;
constexpr std::size_t kNameOffset = 20;
constexpr std::size_t kNameBytes = 40;

// An empty slot counts as a failed write: WriteRebuildConfig drops that result, while
// RestoreRebuildConfig reports it as an incomplete undo.
bool writeSector(const PlatformServices& services, const DiskClaim& claim, const MemberSlot& slot,
                 const SectorBytes& bytes) {
    if (slot.empty())
        return false;
    return WriteSectors(services, claim, slot.port, slot.subport, bytes, slot.configLba);
}

// The saved sector comes from one survivor and carries that disk's port. Each disk must get its
// own port back, stored one-based: port 2 becomes 3. The array is taken by value, so the saved
// copy stays untouched.
SectorBytes withMemberPort(SectorBytes bytes, const MemberSlot& slot) {
    bytes[kMemberPortByte] = static_cast<std::uint8_t>(slot.port + 1);
    return bytes;
}

} // namespace

// Positions past count stay kUnset8, so a short list can be told from disk index 0.
std::array<std::uint8_t, kMembersPerArray> RebuildMembers::diskIndices() const {
    std::array<std::uint8_t, kMembersPerArray> out{kUnset8, kUnset8, kUnset8, kUnset8};
    for (std::size_t i = 0; i < count; ++i)
        out[i] = disks[i].diskIndex;
    return out;
}

RebuildMembers BuildRebuildMembers(const CopyJob& job,
                                   const std::array<std::uint8_t, 4>& slotPresent) {
    RebuildMembers m;
    auto push = [&m](const MemberSlot& s) {
        m.disks[m.count++] = s;
    };
    switch (job.arrayType) {
    case kTypeRaid1:
        push(job.sources[0]);
        push(job.targets[0]);
        break;
    case kTypeRaid01:
        // The first source's slot tells which half survived. The order chosen here is also the
        // order in which ports enter the descriptor.
        if (job.sources[0].slot == 2) {
            push(job.targets[0]);
            push(job.targets[1]);
            push(job.sources[0]);
            push(job.sources[1]);
        } else {
            push(job.sources[0]);
            push(job.sources[1]);
            push(job.targets[0]);
            push(job.targets[1]);
        }
        break;
    case kTypeRaid5: {
        // Sources are packed without gaps while slotPresent is indexed by slot, hence the separate
        // counter. With three members and slotPresent {1, 0, 1} the list becomes source 0, target
        // 0, source 1, and newDiskPosition is 1.
        std::size_t nextSource = 0;
        const std::size_t n = std::min<std::size_t>(job.memberCount, kMembersPerArray);
        for (std::size_t s = 0; s < n; ++s) {
            if (slotPresent[s] != 0 && nextSource < kMembersPerArray) {
                push(job.sources[nextSource++]);
            } else if (m.newDiskPosition < 0) {
                m.newDiskPosition = static_cast<int>(m.count);
                push(job.targets[0]);
            }
        }
        break;
    }
    // Another array type gives an empty list, so the loops over the members do nothing.
    default:
        break;
    }
    return m;
}

std::string Raid5RebuildName(std::uint8_t setId) {
    char name[kNameBytes];
    // The low four bits of setId count from 0 and the name counts from 1: 0x13 gives 3, hence
    // "KovRaid5_SET4".
    std::snprintf(name, sizeof name, text::kRaid5SetName, (setId & 0xF) + 1);
    return name;
}

RaidConfigSector ComposeRebuildSector(const CopyJob& job, const RebuildMembers& members,
                                      const SectorBytes& savedSector, std::uint32_t created) {
    std::array<std::uint8_t, kMembersPerArray> ports{};
    for (std::size_t i = 0; i < members.count; ++i)
        ports[i] = members.disks[i].port;

    std::string name;
    if (job.arrayType == kTypeRaid5) {
        name = Raid5RebuildName(job.setId);
    } else {
        const char* saved = reinterpret_cast<const char*>(savedSector.data() + kNameOffset);
        // The name field may fill its 40 bytes without a terminator, so the length search is
        // bounded.
        name.assign(saved, ::strnlen(saved, kNameBytes));
    }

    ConfigSectorFields f;
    f.descriptor = composeDescriptor(static_cast<std::uint8_t>(job.arrayType),
                                     std::span(ports.data(), members.count));
    f.blockSize = job.blockSize;
    f.created = created;
    f.name = name;
    f.setId = job.setId;
    f.capacity = job.arrayCapacity;
    // The log region is filled in for RAID 5 alone; other types keep the defaults of
    // ConfigSectorFields.
    if (job.arrayType == kTypeRaid5) {
        f.raid5LogStart = job.raid5LogStart;
        f.raid5LogLength = job.raid5LogLength;
    }
    RaidConfigSector sector = composeConfigSector(f);
    // The descriptor carries memberCount (not the number of disks listed) in bits 24..27.
    sector.descriptor = (static_cast<std::uint32_t>(sector.descriptor) & 0xF0FFFFFFu) |
                        (std::uint32_t{job.memberCount & 0xFu} << 24);
    if (job.arrayType != kTypeRaid5) {
        // The saved name is kept byte for byte, including anything after its terminator.
        std::memcpy(sector.name.data(), savedSector.data() + kNameOffset, kNameBytes);
    }
    return sector;
}

bool WriteRebuildConfig(const PlatformServices& services, const DiskClaim& claim,
                        const CopyJob& job, const RebuildMembers& members, SectorBytes& savedSector,
                        std::uint32_t created, bool staggered) {
    bool haveSaved = false;
    // Filled source slots come first, so the first empty one ends the search. A failed read moves
    // on to the next survivor.
    for (const MemberSlot& s : job.sources) {
        if (s.empty())
            break;
        if (ReadSectors(services, claim, s.port, s.subport, savedSector, s.configLba)) {
            haveSaved = true;
            break;
        }
    }
    // This check must stay ahead of the write loop, because the writes replace the sector that the
    // undo needs.
    if (!haveSaved)
        return false;

    const RaidConfigSector base = ComposeRebuildSector(job, members, savedSector, created);
    for (std::size_t i = 0; i < members.count; ++i) {
        RaidConfigSector sector = base;
        const MemberSlot& disk = members.disks[i];
        sector.memberPort = static_cast<std::uint8_t>(disk.port + 1);
        // newDiskPosition is -1 for the mirror types, so no index matches there and the members
        // share one time. For RAID 5 with created 1000, the new disk gets 1016.
        if (staggered && static_cast<int>(i) == members.newDiskPosition)
            sector.created = created + 16;
        writeSector(services, claim, disk, configSectorBytes(sector));
    }
    return true;
}

bool RestoreRebuildConfig(const PlatformServices& services, const DiskClaim& claim,
                          const CopyJob& job, std::uint8_t presentMembers,
                          const SectorBytes& savedSector) {
    const SectorBytes zeros{};
    bool all = true;
    const auto put = [&](const MemberSlot& slot, const SectorBytes& bytes) {
        // The write stands left of && so that an earlier failure cannot short-circuit it; the
        // remaining disks are still attempted.
        all = writeSector(services, claim, slot, bytes) && all;
    };
    switch (job.arrayType) {
    case kTypeRaid1:
        put(job.sources[0], withMemberPort(savedSector, job.sources[0]));
        put(job.targets[0], zeros);
        break;
    case kTypeRaid01:
        for (std::size_t k = 0; k < 2; ++k)
            put(job.sources[k], withMemberPort(savedSector, job.sources[k]));
        for (std::size_t k = 0; k < 2; ++k) {
            // A target without needsRebuild was already a member before the rebuild, so it gets
            // its old sector back instead of zeros.
            const MemberSlot& t = job.targets[k];
            put(t, t.needsRebuild ? zeros : withMemberPort(savedSector, t));
        }
        break;
    case kTypeRaid5:
        for (std::size_t k = 0; k < presentMembers && k < kMembersPerArray; ++k)
            put(job.sources[k], withMemberPort(savedSector, job.sources[k]));
        put(job.targets[0], zeros);
        break;
    default:
        break;
    }
    return all;
}

} // namespace kov
