/*
 * Builds each controller's arrays and the machine's numbered drive list, and runs refreshes,
 * faults and driver transfers on them. Topology changes flow one way: assemble reads the
 * configuration sectors, reevaluate judges the arrays against the current capacities, and
 * renumberDrives rebuilds the drive list of the whole machine. A refresh ends in that chain, at
 * once or when settleRefreshes finds it due. Reads and writes find their disk through usableDisk
 * and ask the fault list before they touch the image. Topology relies on the caller's lock, while
 * the fault and listener lists are locked here.
 */
#include "emulator/MachineState.h"

#include <algorithm>

namespace kov::emu {
namespace {

class SteadyClock final : public MonotonicClock {
public:
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }
};

// The drives of a controller, after those of the slots before it: its running arrays by index,
// then every usable disk that is not a member, by port and subport.
void numberDrives(Controller& c, std::vector<PhysicalDrive>& drives) {
    const int slot = c.config.slot;
    // Marks a present member whether or not its array runs, so the disks of a stopped array appear
    // neither as the array nor as drives of their own.
    std::vector<bool> member(c.ports.size(), false);
    for (std::size_t i = 0; i < c.arrays.size(); ++i) {
        ArraySlot& a = c.arrays[i];
        for (int m = 0; m < a.layout.memberCount; ++m)
            if (a.layout.members[m].present)
                member[a.layout.members[m].port] = true;
        if (a.eval.running && a.eval.info.exists) {
            // Taken before the push, so it is the index of the new entry: with 2 drives listed,
            // the array becomes drive 2.
            a.physicalDrive = static_cast<int>(drives.size());
            drives.push_back(PhysicalDrive{slot, static_cast<int>(i), {}, true});
        }
    }
    for (std::size_t p = 0; p < c.ports.size(); ++p)
        for (int s = 0; s < 4; ++s) {
            const Disk* d = c.ports[p].disks[s].get();
            // Membership concerns subport 0 alone: a disk at subport 1 to 3 of a member's port
            // keeps its own drive.
            if (!d || !d->usable() || d->config.atapi || (s == 0 && member[p]))
                continue;
            drives.push_back(PhysicalDrive{slot, -1, d->address, true});
        }
}

} // namespace

std::string controllerTarget(const ControllerConfig& c) {
    return std::string("\\Device\\Scsi\\KovRaid") + static_cast<char>('0' + c.family) +
           static_cast<char>('0' + c.instance);
}

std::vector<std::uint32_t> portCapacities(const Controller& c) {
    std::vector<std::uint32_t> caps(c.ports.size(), 0);
    for (std::size_t p = 0; p < c.ports.size(); ++p)
        if (const Disk* d = c.ports[p].disks[0].get())
            caps[p] = d->userCapacity;
    return caps;
}

std::optional<RaidConfigSector> readConfigSector(const Disk& d) {
    // The capacity test also protects the subtraction below: 10 sectors less 16 would wrap to a
    // sector far past the end.
    if (!d.usable() || !d.image || !d.takesConfiguration() ||
        d.userCapacity < kConfigReserveSectors)
        return std::nullopt;
    std::array<std::uint8_t, 512> raw{};
    // Reads the image directly, so disk faults do not apply. A capacity of 1000 reads sector 984.
    if (!d.image->read(d.userCapacity - kConfigReserveSectors, raw))
        return std::nullopt;
    const auto s = readRecord<RaidConfigSector>(raw, 0);
    if (!s.valid())
        return std::nullopt;
    return s;
}

Controller* MachineState::controllerAt(int slot) {
    for (Controller& c : controllers)
        if (c.config.slot == slot)
            return &c;
    return nullptr;
}
const Controller* MachineState::controllerAt(int slot) const {
    return const_cast<MachineState*>(this)->controllerAt(slot);
}

Disk* MachineState::diskAt(const DiskAddress& at) {
    Controller* c = controllerAt(at.slot);
    if (!c || at.port < 0 || at.port >= static_cast<int>(c->ports.size()) || at.subport < 0 ||
        at.subport > 3)
        return nullptr;
    return c->ports[at.port].disks[at.subport].get();
}
const Disk* MachineState::diskAt(const DiskAddress& at) const {
    return const_cast<MachineState*>(this)->diskAt(at);
}

Disk* MachineState::usableDisk(int slot, int port, int subport) {
    Disk* d = diskAt({slot, port, subport});
    return d && d->usable() && !d->config.atapi ? d : nullptr;
}

std::chrono::steady_clock::time_point MachineState::now() const {
    static SteadyClock steady;
    // Loaded once, so the pointer tested is the pointer used even if another thread changes the
    // clock.
    MonotonicClock* c = clock.load();
    return c ? c->now() : steady.now();
}

void MachineState::assemble(Controller& c) {
    std::vector<PortDisk> portDisks(c.ports.size());
    for (std::size_t p = 0; p < c.ports.size(); ++p) {
        const Disk* d = c.ports[p].disks[0].get();
        // A skipped port keeps its default entry, so the index in portDisks stays the port number.
        if (!d || !d->usable() || d->config.atapi)
            continue;
        portDisks[p].usable = true;
        portDisks[p].capacity = d->userCapacity;
        portDisks[p].sector = readConfigSector(*d);
    }
    // Pointers into c.arrays end here. The new slots hold -1 as drive number until reevaluate has
    // renumbered.
    c.arrays.clear();
    for (const AssembledArray& a : assembleArrays(portDisks))
        c.arrays.push_back(ArraySlot{a, {}, -1});
    reevaluate(c);
}

// Keeps the layouts and reads no sector. Renumbering must follow, since an array that starts or
// stops running shifts the drives after it.
void MachineState::reevaluate(Controller& c) {
    const std::vector<std::uint32_t> caps = portCapacities(c);
    for (ArraySlot& a : c.arrays)
        a.eval = evaluateArray(a.layout, caps);
    renumberDrives();
}

void MachineState::renumberDrives() {
    drives.clear();
    // numberDrives sets a number only for running arrays, so a stopped one would keep its old
    // number without this.
    for (Controller& c : controllers)
        for (ArraySlot& a : c.arrays)
            a.physicalDrive = -1;
    // Numbers run on from slot to slot, other adapters first within a slot: with 2 adapter drives
    // in slot 0, a controller in slot 1 starts at drive 2.
    for (int slot = 0; slot < 7; ++slot) {
        for (const OtherAdapterConfig& o : config.otherAdapters)
            if (o.slot == slot)
                for (int k = 0; k < o.physicalDrives; ++k)
                    drives.push_back(PhysicalDrive{slot, -1, {slot, 0, k}, false});
        if (Controller* c = controllerAt(slot))
            numberDrives(*c, drives);
    }
}

void MachineState::beginRefresh(Controller& c, const std::vector<int>& reenumerate) {
    // Ports add up: a refresh begun while another is pending joins it, and both complete at the
    // newer due time.
    c.reenumeratePorts.insert(c.reenumeratePorts.end(), reenumerate.begin(), reenumerate.end());
    if (refreshMode.load() == RefreshMode::Instant) {
        finishRefresh(c);
        return;
    }
    c.refreshPending = true;
    c.refreshDue = now() + std::chrono::milliseconds(refreshMs.load());
}

void MachineState::finishRefresh(Controller& c) {
    // Must come before assemble, which skips unstable disks and would leave the returning ones out
    // of their arrays. A disk pulled meanwhile is not present and stays unstable.
    for (int p : c.reenumeratePorts)
        if (p >= 0 && p < static_cast<int>(c.ports.size()))
            for (auto& d : c.ports[p].disks)
                if (d && d->present)
                    d->unstable = false;
    c.reenumeratePorts.clear();
    c.refreshPending = false;
    assemble(c);
}

void MachineState::settleRefreshes() {
    if (refreshMode.load() != RefreshMode::Timed)
        return;
    {
        // Looks under the shared lock first, so that a call with nothing due does not hold up
        // transfers.
        std::shared_lock lock(mutex);
        const auto t = now();
        bool due = false;
        for (const Controller& c : controllers)
            due = due || (c.refreshPending && t >= c.refreshDue);
        if (!due)
            return;
    }
    std::unique_lock lock(mutex);
    // The lock was released in between and another thread may have finished a refresh or begun a
    // new one, so time and condition are tested again.
    const auto t = now();
    for (Controller& c : controllers)
        if (c.refreshPending && t >= c.refreshDue)
            finishRefresh(c);
}

bool MachineState::requestFails(DriverRequest request, int slot, int port, int subport) {
    std::lock_guard lock(faultMutex);
    for (auto it = requestFaults.begin(); it != requestFaults.end(); ++it) {
        // A negative field of the fault matches everything, but a call that leaves port at -1 does
        // not match a fault set for port 2.
        if (it->request != request || (it->slot >= 0 && it->slot != slot) ||
            (it->port >= 0 && it->port != port) || (it->subport >= 0 && it->subport != subport))
            continue;
        // A count of 2 fires twice and is then erased; 0 or less stays for good. Returning right
        // after the erase avoids the invalidated iterator.
        if (it->times > 0 && --it->times == 0)
            requestFaults.erase(it);
        return true;
    }
    return false;
}

bool MachineState::diskFails(const DiskAddress& at, IoKind kind, std::uint64_t lba,
                             std::uint64_t count) {
    std::lock_guard lock(faultMutex);
    for (auto it = diskFaults.begin(); it != diskFaults.end(); ++it) {
        // Skips ranges that do not overlap: a fault on 8 sectors from 100 covers 100 to 107, so 4
        // sectors at 104 hit, while 4 at 96 or at 108 miss.
        if (it->disk != at || it->kind != kind || lba >= it->firstLba + it->sectorCount ||
            it->firstLba >= lba + count)
            continue;
        if (it->times > 0 && --it->times == 0)
            diskFaults.erase(it);
        return true;
    }
    return false;
}

bool MachineState::faultsSet() const {
    std::lock_guard lock(faultMutex);
    return !diskFaults.empty() || !requestFaults.empty();
}

bool MachineState::driverCopy(const SectorsAt& from, const SectorsAt& to, std::size_t bytes) {
    Disk* source = usableDisk(from.slot, from.port, from.subport);
    Disk* target = usableDisk(to.slot, to.port, to.subport);
    return source && target && source->image->copyTo(from.lba, *target->image, to.lba, bytes);
}

bool MachineState::driverRead(int slot, int port, int subport, std::uint64_t lba,
                              std::span<std::uint8_t> buffer) {
    Disk* d = usableDisk(slot, port, subport);
    // diskFails comes last, so a request refused for its disk or a partial sector uses up no
    // fault.
    if (!d || buffer.size() % kSectorSize != 0 ||
        diskFails(d->address, IoKind::Read, lba, buffer.size() / kSectorSize))
        return false;
    return d->image->read(lba, buffer);
}

bool MachineState::driverWrite(int slot, int port, int subport, std::uint64_t lba,
                               std::span<const std::uint8_t> buffer) {
    Disk* d = usableDisk(slot, port, subport);
    // The fault is asked before the image is touched, so a write it fails leaves the sectors
    // unchanged.
    if (!d || buffer.size() % kSectorSize != 0 ||
        diskFails(d->address, IoKind::Write, lba, buffer.size() / kSectorSize))
        return false;
    return d->image->write(lba, buffer);
}

void MachineState::notify(const HotPlugEvent& event) {
    std::vector<HotPlugListener*> copy;
    {
        // Held only for the copy: a listener runs without this lock and may take it again without
        // a deadlock.
        std::lock_guard lock(listenerMutex);
        copy = listeners;
    }
    for (HotPlugListener* l : copy)
        l->onHotPlug(event);
}

} // namespace kov::emu
