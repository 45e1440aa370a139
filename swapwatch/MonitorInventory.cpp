/*
 * Finds the RAID adapters, scans their disks and works out which arrays are whole, how large they
 * are and which mirrors are out of step. A scan runs in passes, and each pass feeds the next:
 * configuration sector addresses, identification and status, configuration contents, then array
 * evaluation. Evaluation has to come last, because judging one disk's array means reading the
 * records of its partners. The non-sync table is shared by the adapters: a scan empties it and
 * refills it from the scanned adapter alone.
 */
#include "swapwatch/MonitorInventory.h"

#include "platform/driver/Endian.h"
#include "platform/driver/RaidConfigSector.h"
#include "swapwatch/IdentifyInterpretation.h"
#include "swapwatch/MonitorTexts.h"

#include <algorithm>

namespace kov::swapwatch {
namespace {

void showOk(MessageBox& boxes, const char* text) {
    boxes.show({text, kMonitorCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
}

// Clears what a scan fills; keeps the tree item, the flags the events and the resync own, and
// the status word (its bytes 1 to 3 go into the next status request).
void resetDevice(DeviceRecord& d) {
    DeviceRecord fresh;
    fresh.treeItem = d.treeItem;
    fresh.unsafeRemovalShown = d.unsafeRemovalShown;
    fresh.onRebuilding = d.onRebuilding;
    fresh.statusWord = d.statusWord;
    fresh.identifyData = d.identifyData;
    d = fresh;
}

// Unpacks the descriptor's four-bit fields: type in bits 28 to 31, member count in 24 to 27, up to
// four member numbers in 8 to 23, DMA selection in 4 to 7. For 0x12002100 the type is 1, the count
// 2 and the members 1 and 2. Member numbers start at 1.
void takeConfigSector(DeviceRecord& d, const RaidConfigSector& s) {
    const std::uint32_t descriptor = s.descriptor;
    d.configType = static_cast<std::uint8_t>(descriptor >> 28);
    // Type 0 means the disk belongs to no array, so the other fields keep the values resetDevice
    // gave them.
    if (d.configType == 0)
        return;
    d.configMemberCount = (descriptor >> 24) & 0xF;
    d.arrayDmaSelect = (descriptor >> 4) & 0xF;
    int k = 0;
    // A zero nibble is an unused slot. Skipping it packs the members to the front, which
    // isComplete needs because it reads the first configMemberCount entries.
    for (int shift = 8; shift <= 20; shift += 4)
        if (const std::uint8_t m = (descriptor >> shift) & 0xF)
            d.members[k++] = m;
    d.blockSize = s.blockSize;
    d.arrayId = s.created;
    d.ownPort = s.memberPort;
    d.configNonSync = s.nonSync;
    d.configSetId = s.setId;
}

} // namespace

// Subtracts the sectors the array cannot use from its members' sizes. The results are unsigned, so
// each branch guards against wrapping below zero.
std::uint64_t arrayCapacitySectors(std::uint8_t type, const std::vector<std::uint64_t>& sizes,
                                   std::uint32_t blockSize) {
    if (sizes.empty())
        return 0;
    const std::uint64_t n = sizes.size();
    const std::uint64_t smallest = *std::min_element(sizes.begin(), sizes.end());
    // A stripe rounds each member down to whole blocks after its first 79 sectors; without a
    // block size or room for those sectors it maps nothing.
    auto stripeMember = [&]() -> std::uint64_t {
        if (blockSize == 0 || smallest < 79)
            return 0;
        // This leaves 63 sectors plus whole blocks. With a smallest member of 1000 and a block
        // size of 128, 921 % 128 is 25, so the member counts 959, which is 63 + 7 * 128.
        return smallest - (smallest - 79) % blockSize - 16;
    };
    switch (type) {
    case kTypeJbod: {
        std::uint64_t sum = 0;
        for (std::uint64_t s : sizes)
            sum += s;
        // Two members reserve 79 * 2 - 63 = 95 sectors, so sizes 1000 and 2000 give 2905.
        const std::uint64_t reserved = 79 * n - 63;
        return sum > reserved ? sum - reserved : 0;
    }
    case kTypeRaid0: {
        const std::uint64_t member = stripeMember();
        // The 63 sectors count once for the whole array: two members of 959 give 1918 - 63 = 1855.
        // A nonzero member is at least 63, so the subtraction cannot wrap.
        return member == 0 ? 0 : member * n - 63 * (n - 1);
    }
    case kTypeRaid1: {
        // The smaller of the first two members limits a mirror; a single listed member stands for
        // itself.
        const std::uint64_t m = n >= 2 ? std::min(sizes[0], sizes[1]) : sizes[0];
        return m > 16 ? m - 16 : 0;
    }
    case kTypeRaid01: {
        const std::uint64_t member = stripeMember();
        // Two of the members hold distinct data and the others mirror them, so the factor is 2
        // whatever the number of sizes passed in.
        return member == 0 ? 0 : member * 2 - 63;
    }
    default:
        return 0;
    }
}

// Clears by hand the flags and status bytes that resetDevice deliberately carries from scan to
// scan, so a fresh start does not inherit them. The count must be zero before EnumerateAdapters,
// which appends to the table.
void MonitorInventory::Initialise() {
    for (AdapterRecord& a : table_.adapters) {
        a.adapterId = kNone;
        a.adapterIndex = kNone;
        for (DeviceRecord& d : a.devices) {
            d.unsafeRemovalShown = 0;
            d.onRebuilding = 0;
            d.statusWord[2] = 0;
            d.statusWord[3] = 0;
        }
    }
    table_.adapterCount = 0;
    EnumerateAdapters();
    for (int i = 0; i < table_.adapterCount; ++i) {
        ScanAdapter(i);
        table_.adapters[i].adapterIndex = static_cast<std::uint32_t>(i);
    }
}

// A gap in the ordinals does not end the search, except at the first one, where a message is shown
// and the table stays empty. Adapters of another family take no slot, so the records in use stay
// contiguous from index 0.
void MonitorInventory::EnumerateAdapters() {
    for (int n = 1; n <= kMaxAdapters; ++n) {
        const FoundAdapter found = driver_.FindAdapterByOrdinal(n);
        if (found.family == kFamilyNotFound) {
            if (n == 1) {
                showOk(boxes_, " Cannot Find any Kov RAID controller ! ");
                return;
            }
            continue;
        }
        if (found.family != 2 || table_.adapterCount >= kMaxAdapters)
            continue;
        AdapterRecord& a = table_.adapters[table_.adapterCount++];
        a.devicePath = found.devicePath;
        // Index 21 is the last character of a target such as "\Device\Scsi\KovRaid21". Its '1'
        // (0x31) gives the id 0x20. A differently shaped target would break this fixed index.
        a.adapterId = static_cast<std::uint8_t>(found.target[21] - 0x11);
    }
}

// Rebuilds one adapter's records from the hardware. An index outside the table throws from at(). A
// position that fails to identify is left not present, and the later passes skip it.
void MonitorInventory::ScanAdapter(int a) {
    AdapterRecord& adapter = table_.adapters.at(a);
    for (DeviceRecord& d : adapter.devices)
        resetDevice(d);
    adapter.configLba.fill(0);

    // Where each position keeps its configuration sector.
    if (const DeviceHandle h = driver_.io().open(adapter.devicePath, Access::ReadWrite);
        h != kInvalidHandle) {
        for (int p = 0; p < kPositions; ++p) {
            std::array<std::uint8_t, 512> identify{};
            if (!driver_.identifyOn(h, p, identify))
                continue;
            // A disk too small for the reserved sectors keeps its count (both addressing modes:
            // the subtraction must not wrap).
            const std::uint32_t s = identifySectorCount(identify);
            adapter.configLba[p] = s >= kConfigReserveSectors ? s - kConfigReserveSectors : s;
        }
        // The handle is closed before the next passes, whose driver calls open the adapter by path
        // themselves.
        driver_.io().close(h);
    }

    for (int p = 0; p < kPositions; ++p) {
        DeviceRecord& d = adapter.devices[p];
        // resetDevice kept the old identify data, so it is cleared here in case the position no
        // longer answers.
        d.identifyData.fill(0);
        IdentifyReply reply;
        if (!driver_.IdentifyPosition(adapter.devicePath, p, reply))
            continue;
        d.identifyData = reply.identify;
        d.statusWord[0] = 2;
        driver_.QueryDeviceStatus(adapter.devicePath, p, d.statusWord);
        // Byte 3 of the reply decides presence. The call's result is not consulted: after a failed
        // control byte 3 still holds its earlier value, and presence follows that.
        d.present = d.statusWord[3] == 0 ? 1 : 0;
        d.model = reply.model;
        // The driver's model fills all 40 characters without a terminator, so the last one is
        // given up for it.
        d.model[39] = '\0';
        d.totalSectors = reply.sectors;
        d.capacityText = reply.capacityText;
    }

    for (int p = 0; p < kPositions; ++p) {
        DeviceRecord& d = adapter.devices[p];
        if (!d.present)
            continue;
        d.shortCapacityText = shortCapacityText(d.capacityText);
        d.kind = identifyAtapi(d.identifyData) ? 1 : 0;
        d.supportedModeCode = TransferModeCode(d.identifyData, ModeSelector::Supported);
        d.currentModeCode = TransferModeCode(d.identifyData, ModeSelector::Current);
        d.lba48 = identifyLba48(d.identifyData) ? 4 : 0;
        std::array<std::uint8_t, 512> sector{};
        const std::uint32_t read =
            driver_.ReadDiskSector(adapter.devicePath, p, sector, adapter.configLba[p]);
        // Stopping here shows the message once instead of once per remaining disk. A plain read
        // failure just leaves that disk without array data.
        if (read == kAdapterNotOpened) {
            showOk(boxes_, "Unable to open SCSI controller");
            break;
        }
        if (read == kSectorRead)
            takeConfigSector(d, readRecord<RaidConfigSector>(sector, 0));
    }

    nonSync_.raid1NonSyncCount = 0;
    nonSync_.raid01NonSyncCount = 0;
    // Entries return to their defaults except for the type. The two counters, not the entries'
    // contents, tell how many are valid.
    for (NonSyncEntry& e : nonSync_.entries) {
        const std::uint8_t type = e.type;
        e = NonSyncEntry{};
        e.type = type;
    }
    evaluateArrays(a);
}

// An array is complete when each listed member is present, sits at the port its own sector records
// and carries the same array id. Members 1 and 3 therefore need own ports 1 and 3 at indexes 0 and
// 2. A disk moved to another port fails the test.
bool MonitorInventory::isComplete(const AdapterRecord& adapter, int j) const {
    const DeviceRecord& d = adapter.devices[j];
    // The count comes from a four-bit field and can reach 15, so it is bounded before it indexes
    // the member list.
    if (d.configMemberCount == 0 || d.configMemberCount > kPositions)
        return false;
    for (int k = 0; k < d.configMemberCount; ++k) {
        const int m = d.members[k];
        if (m < 1 || m > kPositions)
            return false;
        const DeviceRecord& member = adapter.devices[m - 1];
        if (!member.present || member.ownPort != m || member.arrayId != d.arrayId)
            return false;
    }
    return true;
}

// Handles each complete array once. The first member in position order stays the representative
// and clears that flag on its partners, which still get their own complete mark when their turn
// comes. The indexing below relies on isComplete having checked the member numbers.
void MonitorInventory::evaluateArrays(int a) {
    AdapterRecord& adapter = table_.adapters[a];
    for (int j = 0; j < kPositions; ++j) {
        DeviceRecord& d = adapter.devices[j];
        if (!d.present || d.configType < 1 || d.configType > 15)
            continue;
        d.complete = isComplete(adapter, j) ? 1 : 0;
        if (!d.complete || !d.representative)
            continue;
        std::vector<std::uint64_t> sizes;
        for (int k = 0; k < d.configMemberCount; ++k) {
            const int p = d.members[k] - 1;
            sizes.push_back(adapter.devices[p].totalSectors);
            if (p != j)
                adapter.devices[p].representative = 0;
        }
        // The last listed member's block size, as the driver takes it.
        const std::uint32_t block =
            adapter.devices[d.members[d.configMemberCount - 1] - 1].blockSize;
        const std::string text =
            shortCapacityText(capacityText(arrayCapacitySectors(d.configType, sizes, block)));
        d.arrayCapacityText = text;
        for (int k = 0; k < d.configMemberCount; ++k)
            adapter.devices[d.members[k] - 1].arrayCapacityText = text;
        if (d.configType == kTypeRaid1 || d.configType == kTypeRaid01)
            detectNonSync(a, j);
    }
}

// Records a mirror whose disks carry the non-sync mark. The marked disk becomes the source and its
// partner the target. Positions stored in the entry start at 0, unlike member numbers.
void MonitorInventory::detectNonSync(int a, int j) {
    const DeviceRecord& d = table_.adapters[a].devices[j];
    const auto& devices = table_.adapters[a].devices;
    const int n = d.configMemberCount;
    int m[kPositions];
    for (int k = 0; k < n; ++k)
        m[k] = d.members[k] - 1;
    auto marked = [&](int k) {
        return devices[m[k]].configNonSync == 1;
    };
    const auto setNumber = static_cast<std::uint8_t>(d.configSetId & 0x0F);
    const auto position = [](int p) {
        return static_cast<std::uint8_t>(p);
    };

    if (d.configType == kTypeRaid1) {
        // Without a partner there is nothing to copy to.
        if (n < 2 || nonSync_.raid1NonSyncCount >= nonSync_.entries.size())
            return;
        int k = 0;
        while (k < n && !marked(k))
            ++k;
        if (k == n)
            return;
        // For two members, h equals k. With members 2 and 4 and the mark on the second, k and h
        // are 1, so the source is position 3 and the target position 1. If both are marked, the
        // first listed is the source.
        const int h = (k + 1) / 2;
        NonSyncEntry& e = nonSync_.entries[nonSync_.raid1NonSyncCount++];
        e.source1 = position(m[h % 2]);
        e.target1 = position(m[(h + 1) % 2]);
        e.setNumber = setNumber;
        e.type = kTypeRaid1;
        e.adapterIndex = static_cast<std::uint8_t>(a);
        return;
    }
    if (n != 4 || nonSync_.raid01NonSyncCount >= nonSync_.entries.size())
        return;
    NonSyncEntry& e = nonSync_.entries[nonSync_.raid01NonSyncCount];
    bool found = false;
    // Members 0 and 2 mirror each other, as do 1 and 3. If just the last of positions 0 to 3 is
    // marked, the second pair yields source 3 and target 1. The first pair found goes into source1
    // and target1, so source2 is filled only when both pairs are out of step.
    for (int pair = 0; pair < 2; ++pair) {
        int source = -1;
        int target = -1;
        if (marked(pair)) {
            source = m[pair];
            target = m[pair + 2];
        } else if (marked(pair + 2)) {
            source = m[pair + 2];
            target = m[pair];
        }
        if (source < 0)
            continue;
        if (found) {
            e.source2 = position(source);
            e.target2 = position(target);
        } else {
            e.source1 = position(source);
            e.target1 = position(target);
        }
        found = true;
    }
    if (found) {
        e.setNumber = setNumber;
        e.type = kTypeRaid01;
        e.adapterIndex = static_cast<std::uint8_t>(a);
        // The entry is claimed only now, so a set with no marked member adds nothing to the count.
        ++nonSync_.raid01NonSyncCount;
    }
}

} // namespace kov::swapwatch
