#include "emulator/ArrayAssembly.h"

#include <algorithm>
#include <cstring>

namespace kov::emu {
namespace {

// Everything a member must share with the defining sector to count as agreeing: the
// descriptor without its mode bits, the block size and the set. The creation time is left
// out on purpose: writers stagger it between members of one array.
bool sameArray(const RaidConfigSector& a, const RaidConfigSector& b) {
    return (a.descriptor >> 8) == (b.descriptor >> 8);
}

// Stricter than sameArray: a disk that passes only sameArray still fills its slot as present, but
// does not count as good when the array is evaluated.
bool agreesWith(const RaidConfigSector& ref, const RaidConfigSector& s) {
    return sameArray(ref, s) && ref.blockSize == s.blockSize && ref.setId == s.setId;
}

} // namespace

std::vector<AssembledArray> assembleArrays(std::span<const PortDisk> ports) {
    std::vector<AssembledArray> arrays;
    std::vector<bool> taken(ports.size(), false);
    // Ports are tried in ascending order, so the first unclaimed valid sector defines the array,
    // and disks it claims are skipped later.
    for (std::size_t p = 0; p < ports.size(); ++p) {
        const PortDisk& disk = ports[p];
        if (taken[p] || !disk.usable || !disk.sector)
            continue;
        const RaidConfigSector& ref = *disk.sector;
        AssembledArray a;
        a.reference = ref;
        a.type = ref.type();
        // The cap keeps the loop below inside the four slots of members.
        a.memberCount = std::min<std::uint8_t>(ref.memberCount(), 4);
        bool namesItself = false;
        for (int i = 0; i < a.memberCount; ++i) {
            MemberSlot& slot = a.members[i];
            // Port numbers in the descriptor count from 1, so nibble 3 means ports[2]; 0 leaves
            // slot.port at -1.
            const int nibble = ref.memberPortOf(i);
            if (nibble == 0 || nibble > static_cast<int>(ports.size()))
                continue;
            // Set before the checks, so an absent member's slot still tells which port was named.
            slot.port = nibble - 1;
            const PortDisk& m = ports[slot.port];
            // The taken test also stops a port named twice from filling two slots. The disk's own
            // sector must name the same port as the descriptor.
            if (taken[slot.port] || !m.usable || !m.sector || !sameArray(ref, *m.sector) ||
                m.sector->memberPort != nibble)
                continue;
            slot.present = true;
            slot.agrees = agreesWith(ref, *m.sector);
            slot.nonSync = m.sector->nonSync;
            taken[slot.port] = true;
            namesItself = namesItself || slot.port == static_cast<int>(p);
        }
        if (!namesItself) {
            // A sector that does not name its own disk defines nothing; the disk is then
            // shown as a disk of its own. Release what this attempt took.
            for (const MemberSlot& s : a.members)
                if (s.present)
                    taken[s.port] = false;
            continue;
        }
        arrays.push_back(a);
    }
    return arrays;
}

ArrayGeometry computeGeometry(std::uint8_t type, std::span<const std::uint32_t> caps,
                              std::uint32_t B) {
    ArrayGeometry g;
    const auto n = static_cast<std::uint32_t>(caps.size());
    if (n == 0)
        return g;
    const std::uint32_t m = *std::min_element(caps.begin(), caps.end());
    switch (type) {
    case 1: { // JBOD
        std::uint32_t sum = 0;
        for (std::uint32_t c : caps)
            sum += c;
        // Each member gives up 16 sectors, and each after the first another 63: two disks of 1000
        // give 2000 - 32 - 63 = 1905.
        g.capacity = sum - 16 * n - 63 * (n - 1);
        break;
    }
    case 2: // RAID 0
        if (B != 0) {
            // Trims each member to whole blocks after its first 63 sectors, which count once in
            // the total. Two members of 1000 with B = 128: r = 25, capacity 2 * 959 - 63 = 1855.
            const std::uint32_t r = (m - 79) % B;
            g.capacity = n * (m - r - 16) - 63 * (n - 1);
        }
        break;
    case 3: // RAID 1
        g.capacity = (n >= 2 ? std::min(caps[0], caps[1]) : caps[0]) - 16;
        break;
    case 4: // RAID 0+1: the remainder is taken modulo the member count
        if (B != 0) {
            // B serves only as the zero check here. Four members of 1000 give r = 1 and 2 * 999 -
            // 95 = 1903.
            const std::uint32_t r = (m - 79) % n;
            g.capacity = 2 * (m - r) - 95;
        }
        break;
    case 5:
        if (B != 0) {
            const std::uint32_t q = (m - 16) / B;
            const std::uint32_t L = q / 2000 + 1;
            // Rounding down after subtracting L leaves room for the log behind the data. With m =
            // 1000016 and B = 128: q = 7812, L = 4, D = 999808.
            const std::uint32_t D = (q * B - L) / B * B;
            g.raid5LogLength = L;
            g.raid5LogStart = D;
            g.capacity = D * (n - 1);
        }
        break;
    default:
        break;
    }
    return g;
}

namespace {

// Whether the array runs, and as what (the driver's running type).
void setRunning(const AssembledArray& a, bool complete, ArrayEvaluation& e) {
    ArrayInfoRecord& info = e.info;
    auto good = [&](int i) {
        return a.members[i].present && a.members[i].agrees;
    };
    switch (a.type) {
    case kTypeRaid1:
        e.running = good(0) || (a.memberCount > 1 && good(1));
        info.runningType = e.running ? kTypeRaid1 : 0;
        break;
    case kTypeRaid01:
        e.halves = {a.memberCount == 4 && good(0) && good(1),
                    a.memberCount == 4 && good(2) && good(3)};
        e.running = e.halves[0] || e.halves[1];
        info.runningType = complete ? kTypeRaid01 : (e.running ? kTypeRaid0 : 0);
        break;
    default: // JBOD, RAID 0, RAID 5 and unknown types run only when complete
        e.running = complete && a.type >= kTypeJbod && a.type <= kTypeRaid5;
        info.runningType = e.running ? a.type : 0;
        break;
    }
}

// Capacity from the members' disks (`g`) while all are there, else as the sector records it.
void setCapacity(const AssembledArray& a, bool complete, ArrayGeometry g, ArrayInfoRecord& info) {
    const RaidConfigSector& ref = a.reference;
    if (!complete || g.capacity == 0) {
        g.capacity = ref.capacity;
        g.raid5LogStart = ref.raid5LogStart;
        g.raid5LogLength = ref.raid5LogLength;
    }
    info.capacity = g.capacity;
    if (a.type == kTypeRaid5) {
        info.raid5LogStart =
            ref.raid5LogStart != 0 ? std::uint32_t{ref.raid5LogStart} : g.raid5LogStart;
        info.raid5LogLength =
            ref.raid5LogLength != 0 ? std::uint32_t{ref.raid5LogLength} : g.raid5LogLength;
    }
}

} // namespace

ArrayEvaluation evaluateArray(const AssembledArray& a, std::span<const std::uint32_t> caps) {
    ArrayEvaluation e;
    ArrayInfoRecord& info = e.info;
    const RaidConfigSector& ref = a.reference;
    info.exists = 1;
    info.type = a.type;
    info.memberCount = a.memberCount;
    info.setId = ref.setId;
    info.blockSize = ref.blockSize;
    std::memcpy(info.name.data(), ref.name.data(), info.name.size());

    bool complete = a.memberCount > 0;
    std::vector<std::uint32_t> memberCaps;
    for (int i = 0; i < 4; ++i) {
        const MemberSlot& s = a.members[i];
        if (i < a.memberCount && s.present && s.nonSync != 0)
            e.nonSyncMembers |= 1u << i;
        if (i < a.memberCount && s.present) {
            info.members[i] = MemberPosition{static_cast<std::uint8_t>(s.port), 0};
            memberCaps.push_back(caps[s.port]);
        } else {
            info.members[i] = MemberPosition{0xFF, 0xFF};
        }
        if (i < a.memberCount && !(s.present && s.agrees))
            complete = false;
    }
    setRunning(a, complete, e);
    info.broken = complete ? 0 : 1;
    ArrayGeometry g;
    if (complete)
        g = computeGeometry(a.type, memberCaps, ref.blockSize);
    setCapacity(a, complete, g, info);
    return e;
}

} // namespace kov::emu
