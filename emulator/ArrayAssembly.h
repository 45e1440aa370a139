#pragma once
// How the driver forms arrays from the configuration sectors of the disks at subport 0, and
// what it then reports for each (CTL_QUERY_ARRAY) and whether the operating system sees it.
#include "platform/driver/KovMessages.h"
#include "platform/driver/RaidConfigSector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kov::emu {

// The disk at subport 0 of one port, as assembly sees it.
struct PortDisk {
    bool usable = false;                    // present, stable, not ATAPI
    std::uint32_t capacity = 0;             // user sectors (IDENTIFY, 32 bits)
    std::optional<RaidConfigSector> sector; // its configuration sector, when valid
};

struct MemberSlot {
    int port = -1;            // port named by the descriptor; -1 when the nibble names none
    bool present = false;     // that port's disk carries a sector of this array
    bool agrees = false;      // ... and it matches the defining sector (see README)
    std::uint8_t nonSync = 0; // byte 62 of that disk's sector
};

struct AssembledArray {
    RaidConfigSector reference; // the defining sector: the lowest port's
    std::uint8_t type = 0;
    std::uint8_t memberCount = 0;
    std::array<MemberSlot, 4> members;
};

// Groups the disks of up to four ports into arrays, in the order of their lowest port.
std::vector<AssembledArray> assembleArrays(std::span<const PortDisk> ports);

// Capacity of an array by the creation rules, from the members' capacities; RAID 5 also
// yields its log region. Block size 0 gives 0 for the striped types.
struct ArrayGeometry {
    std::uint32_t capacity = 0;
    std::uint32_t raid5LogStart = 0;
    std::uint32_t raid5LogLength = 0;
};
ArrayGeometry computeGeometry(std::uint8_t type, std::span<const std::uint32_t> capacities,
                              std::uint32_t blockSize);

struct ArrayEvaluation {
    ArrayInfoRecord info;
    bool running = false;             // the operating system sees it
    std::array<bool, 2> halves{};     // RAID 0+1: halves (slots 0-1, 2-3) that run
    std::uint32_t nonSyncMembers = 0; // bit i: member i's sector carries the non-sync mark
};

// `capacities[port]`: the capacity of each port's disk (used for the members present).
ArrayEvaluation evaluateArray(const AssembledArray& array,
                              std::span<const std::uint32_t> capacities);

} // namespace kov::emu
