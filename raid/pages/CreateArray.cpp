/*
 * Turns single disks of a controller into an array. The path runs from the table of single disks
 * through the request built from its roles, the rules on that request and its capacity, to the
 * configuration sectors written to the members. The request carries the state between the steps:
 * SplitDataFits and ComposeCreateSector read the capacity, so ComputeCapacity has to run before
 * them. Code that walks the members cuts memberCount to kMembersPerArray, because
 * BuildCreateRequest does not cap it.
 */
#include "raid/pages/CreateArray.h"

#include "library/ConfigSectorCodec.h"
#include "library/RecordText.h"
#include "library/SectorIo.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ChangeClaim.h"

#include <algorithm>
#include <vector>

namespace kov {
namespace {

constexpr const char* kSingleDiskCountWrong = "Unknown error! single disk numbers are wrong.";
constexpr const char* kCreateRefreshFailed =
    "Fail to refresh the device after creating.\nPlease restart windows to refresh it.";
constexpr std::uint32_t kLogChunkSectors = 128;
constexpr std::uint32_t kSectorBytes = 512;

bool validMember(std::uint8_t disk) {
    return disk < kDisksPerController;
}

// Capacities of the request's members, in member order; stops at the first unset slot.
std::vector<std::uint32_t> memberCapacities(const ControllerRecord& c, const CreateRequest& r) {
    // The list can be shorter than memberCount, and it is empty when the source slot is unset, so
    // callers check its size before they read from it.
    std::vector<std::uint32_t> caps;
    const int n = std::min<int>(r.memberCount, kMembersPerArray);
    for (int i = 0; i < n && validMember(r.members[i]); ++i)
        caps.push_back(c.disks[r.members[i]].capacity);
    return caps;
}

bool stripedType(std::uint32_t type) {
    return type == kTypeRaid0 || type == kTypeRaid01 || type == kTypeRaid5;
}

} // namespace

bool CollectSingleDisks(RaidInventory& inventory, SingleDiskTable& table, MsgOwner owner) {
    const ControllerRecord& c = inventory.controllers[inventory.selectedController];
    table = SingleDiskTable{};
    int appended = 0;
    for (int d = 0; d < kDisksPerController; ++d) {
        const DiskRecord& disk = c.disks[d];
        if (!disk.present || !disk.atSubportZero || disk.hasConfig || disk.isAtapi)
            continue;
        // Disks beyond the table's size are not stored but still counted, so the comparison below
        // covers every disk that qualifies.
        if (appended < static_cast<int>(table.entries.size()))
            table.entries[appended] = {static_cast<std::uint8_t>(d), kRoleAvailable};
        ++appended;
    }
    // The count comes from the controller record, not from the walk, and the table stays filled
    // even when the two differ.
    table.count = c.singleDiskCount;
    if (appended != c.singleDiskCount) {
        inventory.services().messageBox.show(
            {kSingleDiskCountWrong, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner});
        return false;
    }
    return true;
}

// Slots are in no assumed order, so each match restarts the scan: with 0x21 in slot 0 and 0x20 in
// slot 1, a search from 0x20 moves to 0x21 at slot 1, then to 0x22 at slot 0, and the third scan
// finds no match. Families other than 4 have only their first four slots searched.
std::uint8_t ChooseSetIdFrom(const ControllerRecord& controller, std::uint8_t first) {
    const int slots = controller.family == 4 ? kArraysPerController : 4;
    std::uint8_t candidate = first;
    // Each match moves the candidate past a set in use; a scan without a match ends it.
    for (bool matched = true; matched;) {
        matched = false;
        for (int a = 0; a < slots; ++a) {
            if (controller.arrays[a].setId == candidate) {
                ++candidate;
                matched = true;
                break;
            }
        }
    }
    return candidate;
}

// The type fills the high four bits, so type 2 starts the search at 0x20 and type 3 at 0x30.
std::uint8_t ChooseSetId(const RaidInventory& inventory, std::uint32_t type) {
    return ChooseSetIdFrom(inventory.controllers[inventory.selectedController],
                           static_cast<std::uint8_t>(type << 4));
}

CreateRequest BuildCreateRequest(const RaidInventory& inventory, const SingleDiskTable& table,
                                 std::uint32_t type, std::uint32_t blockSize, std::uint8_t setId) {
    CreateRequest r;
    std::uint8_t count = 0;
    // Slot 0 is kept for the source even when a destination comes first in the table, and it stays
    // unset when no entry has the source role, which ValidateCreateRequest then reports.
    std::size_t nextDestination = 1;
    for (const SingleDiskEntry& e : table.entries) {
        if (e.role == kRoleSource) {
            r.members[0] = e.disk;
            ++count;
        } else if (e.role == kRoleDestination) {
            // A destination without a free slot is dropped from members but still raises the
            // count.
            if (nextDestination < r.members.size())
                r.members[nextDestination++] = e.disk;
            ++count;
        }
    }
    r.memberCount = count;
    r.setId = setId;
    r.type = type;
    r.controller = inventory.selectedController;
    if (type == kTypeRaid0 || type == kTypeRaid01)
        r.blockSize = blockSize;
    else if (type == kTypeRaid5)
        r.blockSize = kRaid5BlockSize;
    else
        r.blockSize = 0;
    return r;
}

// The order decides which message is shown when several rules are broken. The first two tests rely
// on 0xFF marking an unset slot and together demand two members, which is all that JBOD and RAID 0
// need.
std::optional<std::string> ValidateCreateRequest(const CreateRequest& r) {
    if (r.members[0] == 0xFF)
        return "Please Select the Source Disk !";
    if (r.members[1] == 0xFF)
        return "Please Select Destination Disk !";
    if (r.type == kTypeRaid1 && r.memberCount != 2)
        return "Mirror supports  TWO DISKS  only !";
    if (r.type == kTypeRaid01 && r.memberCount < 4)
        return "RAID0+1 needs at least  FOUR  disks !";
    if (r.type == kTypeRaid01 && r.memberCount % 2 != 0)
        return "RAID0+1 supports  EVEN  disk numbers !";
    if (r.type == kTypeRaid5 && r.memberCount < 3)
        return "RAID 5 needs at least  THREE  disks !";
    return std::nullopt;
}

void ComputeCapacity(const RaidInventory& inventory, CreateRequest& r) {
    const auto caps = memberCapacities(inventory.controllers[r.controller], r);
    if (caps.empty()) {
        r.capacity = 0;
        return;
    }
    const auto n = static_cast<std::uint32_t>(r.memberCount);
    const std::uint32_t m = *std::min_element(caps.begin(), caps.end());
    const std::uint32_t B = r.blockSize;
    std::uint32_t capacity = 0;
    switch (r.type) {
    case kTypeJbod: {
        std::uint32_t sum = 0;
        for (std::uint32_t c : caps)
            sum += c;
        // The configuration area of 16 sectors is lost on each member and 63 sectors on each
        // member but one: two disks of 1000 sectors give 2000 - 32 - 63 = 1905.
        capacity = sum - 16 * n - 63 * (n - 1);
        break;
    }
    case kTypeRaid0:
        if (B != 0) {
            // The smallest member is cut to 63 leading sectors plus whole blocks, and the lead
            // counts once in the total. For two members, m = 1000 and B = 128, rest is 921 % 128 =
            // 25, each member holds 959 sectors, and the capacity is 1918 - 63 = 1855.
            const std::uint32_t rest = (m - 79) % B;
            capacity = n * (m - rest - 16) - 63 * (n - 1);
        }
        break;
    case kTypeRaid1:
        // The smaller disk limits the mirror: 1000 and 1200 sectors give 984.
        capacity = (caps.size() > 1 ? std::min(caps[0], caps[1]) : caps[0]) - 16;
        break;
    case kTypeRaid01:
        // The remainder is taken modulo the member count, not the block size.
        if (B != 0) {
            const std::uint32_t rest = (m - 79) % n;
            capacity = 2 * (m - rest) - 95;
        }
        break;
    case kTypeRaid5:
        if (B != 0) {
            // The log lies behind the data and costs a whole block per member, since the data is
            // rounded down again after the log is taken off. For m = 1000016 and B = 128, q is
            // 7812, the log 4 sectors and the data 7811 blocks or 999808 sectors, where the log
            // starts. Three members give twice that, as one member's worth goes to parity.
            const std::uint32_t q = (m - 16) / B;
            const std::uint32_t logLength = q / 2000 + 1;
            const std::uint32_t dataSectors = (q * B - logLength) / B * B;
            r.raid5LogLength = logLength;
            r.raid5LogStart = dataSectors;
            capacity = dataSectors * (n - 1);
        }
        break;
    default:
        break;
    }
    r.capacity = capacity;
}

// Unlike memberCapacities, this skips an unset slot and goes on, so a bootable disk behind a gap
// is still found.
bool HasBootDiskMember(const RaidInventory& inventory, const CreateRequest& r) {
    const ControllerRecord& c = inventory.controllers[r.controller];
    const int n = std::min<int>(r.memberCount, kMembersPerArray);
    for (int i = 0; i < n; ++i)
        if (validMember(r.members[i]) && c.disks[r.members[i]].mbrBootable)
            return true;
    return false;
}

// Types other than RAID 0 and RAID 1 fail here and leave dataSize as it was, because no copy
// exists for them.
bool CheckSourceFits(const RaidInventory& inventory, CreateRequest& r) {
    const auto caps = memberCapacities(inventory.controllers[r.controller], r);
    if (r.type == kTypeRaid0 && !caps.empty()) {
        const std::uint32_t m = *std::min_element(caps.begin(), caps.end());
        if (static_cast<std::uint32_t>(r.memberCount) * m < caps[0] - 16)
            return false;
        r.dataSize = m;
        return true;
    }
    if (r.type == kTypeRaid1 && caps.size() >= 2) {
        const std::uint32_t s = caps[0];
        const std::uint32_t d = caps[1];
        // Testing s > d first keeps the unsigned difference from wrapping. The destination may be
        // up to 16 sectors smaller: for a source of 1000, a disk of 984 passes and one of 983 does
        // not.
        if (s > d && s - d > 16)
            return false;
        r.dataSize = std::min(s, d);
        return true;
    }
    return false;
}

bool SplitDataFits(const RaidInventory& inventory, const CreateRequest& r) {
    constexpr std::uint32_t kStripeStart = 63; // sectors that stay in place on the source
    constexpr std::uint32_t kTail = 16;        // the source's configuration area, not moved
    const auto caps = memberCapacities(inventory.controllers[r.controller], r);
    // These tests also keep both unsigned subtractions below from wrapping.
    if (r.type != kTypeRaid0 || r.blockSize == 0 || caps.size() < 2 ||
        caps[0] <= kStripeStart + kTail || r.capacity < kStripeStart)
        return false;
    // With disks of 2000 and 1000 sectors and a block size of 128, CheckSourceFits passes (2000
    // against 1984), but the capacity is 1855, so 1921 sectors of data meet 1792 of room and the
    // split is refused.
    return caps[0] - kStripeStart - kTail <= r.capacity - kStripeStart;
}

RaidConfigSector ComposeCreateSector(const RaidInventory& inventory, const CreateRequest& r,
                                     std::uint32_t created) {
    const ControllerRecord& c = inventory.controllers[r.controller];
    std::vector<std::uint8_t> ports;
    const int n = std::min<int>(r.memberCount, kMembersPerArray);
    // The descriptor is built from the disks' ports in member order, not from their indexes in the
    // controller record.
    for (int i = 0; i < n && validMember(r.members[i]); ++i)
        ports.push_back(c.disks[r.members[i]].port);
    const auto type = static_cast<std::uint8_t>(r.type);
    const std::string name = StoredArrayName(r.type, r.setId);

    ConfigSectorFields f;
    f.descriptor = type == kTypeRaid01 ? kRaid01CreatedDescriptor : composeDescriptor(type, ports);
    // A block size left in the request for JBOD or RAID 1 is not carried into the sector.
    f.blockSize = stripedType(r.type) ? r.blockSize : 0;
    f.created = created;
    f.name = name;
    f.setId = r.setId;
    f.capacity = r.capacity;
    if (r.type == kTypeRaid5) {
        f.raid5LogStart = r.raid5LogStart;
        f.raid5LogLength = r.raid5LogLength;
    }
    return composeConfigSector(f);
}

bool ClearRaid5Log(RaidInventory& inventory, const DiskClaim& claim, int controller, int disk,
                   std::uint32_t logStart, std::uint32_t logLength) {
    const PlatformServices& services = inventory.services();
    auto zeros = services.allocator.allocate(kLogChunkSectors * kSectorBytes);
    if (!zeros)
        return false;
    const DiskRecord& d = inventory.controllers[controller].disks[disk];
    std::uint32_t done = 0;
    while (done < logLength) {
        // The last chunk is cut to what remains, so the zeros never run past the log: 300 sectors
        // go out as 128, 128 and 44.
        const std::uint32_t chunk = std::min(kLogChunkSectors, logLength - done);
        const std::span<const std::uint8_t> data(zeros.get(), chunk * kSectorBytes);
        if (!WriteSectors(services, claim, d.port, d.subport, data, logStart + done))
            return false;
        done += chunk;
    }
    return true;
}

CreateResult CreateArray(RaidInventory& inventory, const CreateRequest& r, MsgOwner owner) {
    const PlatformServices& services = inventory.services();
    const int i = r.controller;
    ControllerRecord& c = inventory.controllers[i];
    const int n = std::min<int>(r.memberCount, kMembersPerArray);
    // The claim stays in scope for the whole function because each write below goes through it.
    const DiskClaim claim = claimForChange(inventory, i, std::span(r.members).first(n), owner);
    if (claim.inUse())
        return CreateResult::InUse;

    // The fresh boot sector's outcome does not affect the rest.
    const std::uint8_t bootDisk = r.type == kTypeRaid5 ? r.members[1] : r.members[0];
    if (validMember(bootDisk))
        stampBootSector(services, claim, c.disks[bootDisk].port, c.disks[bootDisk].subport);

    // One sector serves all members, so they share the same creation time and identifier, and only
    // memberPort changes between the writes.
    RaidConfigSector sector = ComposeCreateSector(inventory, r, services.clock.nowSeconds());
    bool allWritten = true;
    for (int k = 0; k < n && allWritten; ++k) {
        const std::uint8_t d = r.members[k];
        if (!validMember(d)) {
            allWritten = false;
            break;
        }
        DiskRecord& disk = c.disks[d];
        if (r.type == kTypeRaid5)
            ClearRaid5Log(inventory, claim, i, d, r.raid5LogStart, r.raid5LogLength);
        // Ports are stored counted from one: port 0 is written as 1.
        sector.memberPort = static_cast<std::uint8_t>(disk.port + 1);
        allWritten = inventory.writeConfigSector(claim, i, d, sector);
        if (allWritten) {
            // The record is read back from the disk right after the write, so that the inventory
            // matches it before the configuration is applied.
            inventory.readDiskConfig(i, d);
            disk.configDirty = 1;
        }
    }
    // Also after a failed write: the members written before it hold the new sector.
    const bool applied = inventory.applyConfiguration(i, kCreateRefreshFailed);
    // A failed write outranks the refresh's outcome, so WriteFailed is returned even if the driver
    // refused the refresh too.
    if (!allWritten)
        return CreateResult::WriteFailed;
    return applied ? CreateResult::Created : CreateResult::ApplyFailed;
}

} // namespace kov
