// Configuration sectors and the arrays the driver assembles from them.
//
// Input: u8 port count (1 + n % 4), then per port u8 flags (bit 0: usable), u32 capacity and
// the 512 bytes of its configuration sector; then u32 LBAs and u8 lengths for transfers
// through each array's logical view.
//
// First the codec and the assembly on their own (any capacities), then the same sectors on
// the disks of an emulated machine that re-reads them, with reads and writes through every
// array it forms. Checked beyond "no crash": a sector survives parse and compose byte for
// byte, no disk is a member of two arrays, and no array transfer touches a configuration
// sector.
#include "emulator/ArrayAssembly.h"
#include "emulator/Verbs.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzMachine.h"
#include "library/ConfigSectorCodec.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace kov;

void assembleAlone(const std::vector<emu::PortDisk>& ports) {
    std::vector<std::uint32_t> caps;
    for (const emu::PortDisk& p : ports)
        caps.push_back(p.capacity);
    std::vector<int> memberOf(ports.size(), -1);
    const auto arrays = emu::assembleArrays(ports);
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        const emu::AssembledArray& array = arrays[a];
        fuzz::check(array.memberCount <= 4, "an array of more than four members");
        for (int i = 0; i < array.memberCount; ++i) {
            const emu::MemberSlot& s = array.members[i];
            if (!s.present)
                continue;
            fuzz::check(s.port >= 0 && s.port < static_cast<int>(ports.size()),
                        "a member on a port that does not exist");
            fuzz::check(memberOf[s.port] == -1, "a disk taken by two arrays");
            memberOf[s.port] = static_cast<int>(a);
        }
        const emu::ArrayEvaluation e = emu::evaluateArray(array, caps);
        for (const MemberPosition& m : e.info.members)
            fuzz::check(m.port == 0xFF || m.port < ports.size(), "a reported member out of range");
    }
}

// The r2-small machine: four disks at subport 0 of one controller in slot 0.
constexpr int kPorts = 4;

void onMachine(const std::array<SectorBytes, kPorts>& sectors, fuzz::FuzzInput& in) {
    emu::Machine& machine = fuzz::processMachine("r2-small");
    static const std::array<std::uint32_t, kPorts> configLba = [&machine] {
        std::array<std::uint32_t, kPorts> lba{};
        const emu::MachineStatus status = machine.status();
        for (const emu::DiskStatus& d : status.controllers[0].disks)
            if (d.address.subport == 0 && d.address.port < kPorts)
                lba[d.address.port] = d.userCapacity - kConfigReserveSectors;
        return lba;
    }();
    for (int p = 0; p < kPorts; ++p)
        fuzz::check(static_cast<bool>(machine.writeDisk({0, p, 0}, configLba[p], sectors[p])),
                    "the configuration sector could not be written");
    machine.restart();
    const auto status = machine.status();
    (void)emu::statusJson(status); // array names are raw bytes from the sectors
    std::vector<std::uint8_t> buffer;
    for (const emu::ArrayStatus& array : status.controllers[0].arrays) {
        const std::uint32_t capacity = array.info.capacity;
        const std::uint32_t raw = in.u32();
        const std::uint8_t length = in.u8();
        // Mostly inside the array, sometimes anywhere.
        const std::uint64_t lba = (length & 0x80) ? raw : raw % (std::uint64_t{capacity} + 1);
        buffer.assign((1 + std::size_t{length & 0x3Fu}) * 512, 0);
        if (machine.readArray(0, array.index, lba, buffer))
            (void)machine.writeArray(0, array.index, lba, buffer); // the same contents back
    }
    for (int p = 0; p < kPorts; ++p) {
        SectorBytes now{};
        (void)machine.readDisk({0, p, 0}, configLba[p], now);
        fuzz::check(now == sectors[p], "an array transfer overwrote a configuration sector");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kov::fuzz::FuzzInput in(data, size);
    const int count = 1 + in.u8() % 4;
    std::vector<emu::PortDisk> ports(count);
    std::array<SectorBytes, kPorts> sectors{};
    for (int p = 0; p < count; ++p) {
        const std::uint8_t flags = in.u8();
        ports[p].usable = (flags & 1) != 0;
        ports[p].capacity = in.u32();
        in.fill(sectors[p]);
        const RaidConfigSector parsed = parseConfigSector(sectors[p]);
        fuzz::check(configSectorBytes(parsed) == sectors[p], "a sector changed in parse + compose");
        if (parsed.valid())
            ports[p].sector = parsed;
    }
    assembleAlone(ports);
    onMachine(sectors, in);
    return 0;
}
