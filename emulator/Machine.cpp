#include "emulator/Machine.h"

#include "emulator/MachineFiles.h"
#include "emulator/MachineState.h"

#include <algorithm>
#include <fstream>

namespace kov::emu {
namespace {

// Reads up to `most` bytes of a file (a path named in machine.json may be anything, a
// device that never ends included); a longer file gives most + 1 bytes.
bool readFile(const std::filesystem::path& path, std::string& text, std::size_t most) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(most + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

std::string positionText(const DiskAddress& at) {
    return "slot " + std::to_string(at.slot) + " port " + std::to_string(at.port) + " subport " +
           std::to_string(at.subport);
}

// Builds one disk from its description: IDENTIFY data and image.
std::unique_ptr<Disk> makeDisk(const std::filesystem::path& dir, const DiskConfig& cfg,
                               const DiskAddress& at, std::string& error) {
    auto disk = std::make_unique<Disk>();
    disk->config = cfg;
    disk->address = at;
    if (!cfg.identify.empty()) {
        std::string raw;
        const std::filesystem::path file = dir / cfg.identify;
        if (!readFile(file, raw, 512) || raw.size() != 512) {
            error = positionText(at) + ": identify file " + file.string() +
                    " must hold exactly 512 bytes";
            return nullptr;
        }
        std::copy(raw.begin(), raw.end(), disk->identify.begin());
        disk->config.atapi = identifyIsAtapi(disk->identify);
        disk->sectors = disk->config.atapi ? 0 : identifySectorCount(disk->identify);
        if (disk->sectors > kMaxDiskSectors) {
            error = positionText(at) + ": identify file " + file.string() + " reports " +
                    std::to_string(disk->sectors) + " sectors, more than 48-bit addressing holds";
            return nullptr;
        }
    } else {
        disk->identify = synthesiseIdentify(cfg);
        disk->sectors = cfg.atapi ? 0 : cfg.sectors;
    }
    disk->userCapacity =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(disk->sectors, 0xFFFFFFFFu));
    if (!disk->config.atapi) {
        if (disk->sectors < 1024) {
            error = positionText(at) + ": a disk needs at least 1024 sectors";
            return nullptr;
        }
        if (disk->config.image.empty()) {
            error = positionText(at) + ": a disk needs an image";
            return nullptr;
        }
        disk->image = DiskImage::open(dir / disk->config.image, disk->sectors, error);
        if (!disk->image)
            return nullptr;
    }
    disk->present = cfg.present;
    return disk;
}

// Gives a port its starting settings, both at load and when resetPortSettings goes back to them.
// pmExtra is kept only for a port with a port multiplier and is otherwise 0.
PortInfoRecord initialSettings(const PortConfig& p) {
    PortInfoRecord r;
    r.ncqSupported = p.ncqSupported ? 1 : 0;
    r.pmSupported = p.pmSupported ? 1 : 0;
    r.NCQEnable = p.NCQEnable;
    r.PartialEnable = p.PartialEnable;
    r.ICCPartialEnable = p.ICCPartialEnable;
    r.ICCPartialTimer = p.ICCPartialTimer;
    r.SlumberEnable = p.SlumberEnable;
    r.ICCSlumberEnable = p.ICCSlumberEnable;
    r.ICCSlumberTimer = p.ICCSlumberTimer;
    r.pmExtra = p.portMultiplier ? p.pmExtra : 0;
    return r;
}

// Sets the non-sync mark in a running member's sector and returns the mark the disk now
// carries. The sector is read afresh: the programs clear the mark by rewriting it without a
// refresh, so what assembly saw may be stale, and a mark believed set must not be skipped.
// A sector that no longer belongs to the array (deleted, redefined) is left alone.
std::uint8_t markNonSync(Disk& d, const RaidConfigSector& reference) {
    std::array<std::uint8_t, 512> raw{};
    const std::uint64_t lba = d.userCapacity - kConfigReserveSectors;
    if (!d.image->read(lba, raw))
        return 0;
    const auto sector = readRecord<RaidConfigSector>(raw, 0);
    if (!sector.valid() || (sector.descriptor >> 8) != (reference.descriptor >> 8))
        return 0;
    if (sector.nonSync != 0)
        return sector.nonSync;
    raw[offsetof(RaidConfigSector, nonSync)] = 1;
    return d.image->write(lba, raw) ? 1 : 0;
}

// --- status (the caller holds the mutex) ---------------------------------------------------

std::vector<PhysicalDriveStatus> physicalDriveStatus(const MachineState& m) {
    std::vector<PhysicalDriveStatus> drives;
    for (std::size_t n = 0; n < m.drives.size(); ++n) {
        const PhysicalDrive& pd = m.drives[n];
        std::string what = !pd.controller       ? "disk of another adapter"
                           : pd.arrayIndex >= 0 ? "array " + std::to_string(pd.arrayIndex)
                                                : "disk " + std::to_string(pd.disk.port) + "." +
                                                      std::to_string(pd.disk.subport);
        drives.push_back({static_cast<int>(n), pd.slot, what});
    }
    return drives;
}

PortStatus portStatus(const Port& port, int p) {
    PortStatus ps;
    ps.port = p;
    ps.portMultiplier = port.config.portMultiplier;
    ps.settings = port.settings;
    ps.settings.pmAttached = ps.portMultiplier ? 1 : 0;
    ps.settings.subportCount = ps.portMultiplier ? 4 : 0;
    return ps;
}

// Disk `d` on port `p` of controller `c`.
DiskStatus diskStatus(const MachineState& m, const Controller& c, int p, const Disk& d) {
    DiskStatus ds;
    ds.address = d.address;
    ds.configured = true;
    ds.present = d.present;
    ds.unstable = d.unstable;
    // What the disk answers to IDENTIFY, so that a disk described by a raw IDENTIFY file
    // shows as that drive.
    ds.atapi = identifyIsAtapi(d.identify);
    ds.sectors = d.sectors;
    ds.userCapacity = d.userCapacity;
    ds.model = identifyString(d.identify, 27, 20);
    ds.serial = ds.atapi ? std::string() : identifyString(d.identify, 10, 10);
    ds.image = d.config.image;
    if (d.address.subport == 0)
        ds.hasConfigSector = readConfigSector(d).has_value();
    for (std::size_t a = 0; a < c.arrays.size(); ++a)
        for (int k = 0; k < c.arrays[a].layout.memberCount; ++k)
            if (d.address.subport == 0 && c.arrays[a].layout.members[k].present &&
                c.arrays[a].layout.members[k].port == p)
                ds.arrayIndex = static_cast<int>(a);
    for (std::size_t n = 0; n < m.drives.size(); ++n)
        if (m.drives[n].controller && m.drives[n].slot == c.config.slot &&
            m.drives[n].arrayIndex < 0 && m.drives[n].disk == d.address)
            ds.physicalDrive = static_cast<int>(n);
    return ds;
}

ArrayStatus arrayStatus(const ArraySlot& slot, int index) {
    ArrayStatus as;
    as.index = index;
    as.info = slot.eval.info;
    as.running = slot.eval.running;
    as.physicalDrive = slot.physicalDrive;
    as.nonSyncMembers = slot.eval.nonSyncMembers;
    return as;
}

ControllerStatus controllerStatus(const MachineState& m, const Controller& c) {
    ControllerStatus cs;
    cs.slot = c.config.slot;
    cs.family = c.config.family;
    cs.instance = c.config.instance;
    cs.target = c.target;
    cs.refreshPending = c.refreshPending;
    for (std::size_t p = 0; p < c.ports.size(); ++p) {
        cs.ports.push_back(portStatus(c.ports[p], static_cast<int>(p)));
        for (const auto& d : c.ports[p].disks)
            if (d)
                cs.disks.push_back(diskStatus(m, c, static_cast<int>(p), *d));
    }
    for (std::size_t a = 0; a < c.arrays.size(); ++a)
        cs.arrays.push_back(arrayStatus(c.arrays[a], static_cast<int>(a)));
    return cs;
}

// The member slot of an array that the disk at `at` fills, or -1.
int memberSlotOf(const AssembledArray& layout, const DiskAddress& at) {
    int slot = -1;
    for (int m = 0; m < layout.memberCount; ++m)
        if (at.subport == 0 && layout.members[m].port == at.port && layout.members[m].present)
            slot = m;
    return slot;
}

// Marks the members of a mirror that keep running after one was pulled: they now hold data
// the pulled one lacks.
void markKeptMembers(Controller& c, ArraySlot& a) {
    for (int m = 0; m < a.layout.memberCount; ++m) {
        MemberSlot& ms = a.layout.members[m];
        const bool keepsRunning =
            a.layout.type == kTypeRaid1 ? ms.present && ms.agrees : a.eval.halves[m / 2];
        if (keepsRunning)
            ms.nonSync = markNonSync(*c.ports[ms.port].disks[0], a.layout.reference);
    }
}

} // namespace

Machine::Machine(std::unique_ptr<MachineState> state) : state_(std::move(state)) {}
// Destroying the unique_ptr needs the complete MachineState type, which MachineState.h provides
// here.
Machine::~Machine() = default;

std::unique_ptr<Machine> Machine::load(const std::filesystem::path& dir, std::string& error) {
    std::string text;
    constexpr std::size_t kMostText = 16u << 20;
    if (!readFile(dir / kMachineFile, text, kMostText)) {
        error = "cannot read " + (dir / kMachineFile).string();
        return nullptr;
    }
    if (text.size() > kMostText) {
        error = (dir / kMachineFile).string() + " is larger than 16 MiB";
        return nullptr;
    }
    auto state = std::make_unique<MachineState>();
    state->dir = dir;
    if (!parseMachineConfig(text, state->config, error) ||
        !checkImagePaths(dir, state->config, error) || !makeFolderPrivate(dir, false, error))
        return nullptr;
    state->refreshMs = state->config.refreshMs;
    for (const ControllerConfig& cc : state->config.controllers) {
        Controller c;
        c.config = cc;
        c.target = controllerTarget(cc);
        c.ports.resize(cc.ports.size());
        for (std::size_t p = 0; p < cc.ports.size(); ++p) {
            Port& port = c.ports[p];
            port.config = cc.ports[p];
            port.settings = initialSettings(port.config);
            const int pi = static_cast<int>(p);
            if (port.config.disk) {
                port.disks[0] = makeDisk(dir, *port.config.disk, {cc.slot, pi, 0}, error);
                if (!port.disks[0])
                    return nullptr;
            }
            for (int s = 0; s < 4; ++s) {
                if (!port.config.subports[s])
                    continue;
                port.disks[s] = makeDisk(dir, *port.config.subports[s], {cc.slot, pi, s}, error);
                if (!port.disks[s])
                    return nullptr;
            }
        }
        state->controllers.push_back(std::move(c));
    }
    for (Controller& c : state->controllers)
        state->assemble(c);
    return std::unique_ptr<Machine>(new Machine(std::move(state)));
}

const std::filesystem::path& Machine::dir() const {
    return state_->dir;
}
const MachineConfig& Machine::config() const {
    return state_->config;
}

// The mode is stored before the pending refreshes are completed. Without that second step they
// would stay pending under Instant, as settleRefreshes acts in Timed mode only.
void Machine::setRefreshMode(RefreshMode mode) {
    state_->refreshMode = mode;
    if (mode == RefreshMode::Instant)
        completeRefreshes();
}
RefreshMode Machine::refreshMode() const {
    return state_->refreshMode;
}
void Machine::setRefreshDuration(std::chrono::milliseconds d) {
    state_->refreshMs = d.count();
}
// Only the pointer is kept, so the clock must outlive its use here; null goes back to the steady
// clock.
void Machine::setClock(MonotonicClock* clock) {
    state_->clock = clock;
}

// Finishes pending refreshes at once, whatever their due time and the current mode.
void Machine::completeRefreshes() {
    std::unique_lock lock(state_->mutex);
    for (Controller& c : state_->controllers)
        if (c.refreshPending)
            state_->finishRefresh(c);
}

bool Machine::refreshPending(int slot) const {
    // Must come before the lock below: settleRefreshes locks the same mutex and may need it
    // exclusively.
    state_->settleRefreshes();
    std::shared_lock lock(state_->mutex);
    const Controller* c = state_->controllerAt(slot);
    return c && c->refreshPending;
}

// The machine does not own the listener. One that is added twice is called twice per event, and a
// single removeHotPlugListener call takes out both entries.
void Machine::addHotPlugListener(HotPlugListener* l) {
    std::lock_guard lock(state_->listenerMutex);
    state_->listeners.push_back(l);
}
void Machine::removeHotPlugListener(HotPlugListener* l) {
    std::lock_guard lock(state_->listenerMutex);
    std::erase(state_->listeners, l);
}

// Brings in a disk that is absent, or makes an unstable one stable. All refusals, and a failed
// wipe, come before the flags change, so the machine's view of the disk stays as it was on
// failure. With `blank`, the image is wiped before the arrays are formed again from its contents.
Result Machine::plug(DiskAddress at, bool blank) {
    {
        std::unique_lock lock(state_->mutex);
        Disk* d = state_->diskAt(at);
        if (!d)
            return Result::failure("no disk is configured at " + positionText(at));
        if (d->present && !d->unstable)
            return Result::failure("the disk at " + positionText(at) + " is plugged in already");
        if (blank && !d->image)
            return Result::failure("the device at " + positionText(at) + " has no image to blank");
        if (blank && !d->image->wipe())
            return Result::failure("cannot blank the image of " + positionText(at));
        d->present = true;
        d->unstable = false;
        // The driver reads the new disk's configuration: every array is formed again.
        state_->assemble(*state_->controllerAt(at.slot));
    }
    // Sent after the lock is released, so a listener can call back into the machine, for example
    // status, without a deadlock.
    state_->notify({at, HotPlugKind::PluggedIn});
    return Result::success();
}

// Puts a disk into the present but unstable state. Only a disk that is plugged in and stable is
// refused; repeating the call on an unstable one succeeds and sends the event again.
Result Machine::makeUnstable(DiskAddress at) {
    {
        std::unique_lock lock(state_->mutex);
        Disk* d = state_->diskAt(at);
        if (!d)
            return Result::failure("no disk is configured at " + positionText(at));
        if (d->present && !d->unstable)
            return Result::failure("the disk at " + positionText(at) +
                                   " is plugged in and stable; unplug it first");
        d->present = true;
        d->unstable = true;
        // The array layouts are kept and merely evaluated again; they are formed anew at the next
        // plug or finished refresh on this controller.
        state_->reevaluate(*state_->controllerAt(at.slot));
    }
    state_->notify({at, HotPlugKind::Unstable});
    return Result::success();
}

Result Machine::unplug(DiskAddress at, bool safe) {
    {
        std::unique_lock lock(state_->mutex);
        Disk* d = state_->diskAt(at);
        if (!d || !d->present)
            return Result::failure("no disk is plugged in at " + positionText(at));
        Controller& c = *state_->controllerAt(at.slot);
        const bool wasUsable = d->usable();
        d->present = false;
        d->unstable = false;
        d->claim = 0; // the writer that held it holds nothing that may come in its place
        for (ArraySlot& a : c.arrays) {
            const int slot = memberSlotOf(a.layout, at);
            if (slot < 0)
                continue;
            const bool mirrored = a.layout.type == kTypeRaid1 || a.layout.type == kTypeRaid01;
            const bool wasRunning = a.eval.running && wasUsable;
            a.layout.members[slot].present = false;
            const std::vector<std::uint32_t> caps = portCapacities(c);
            a.eval = evaluateArray(a.layout, caps);
            if (!mirrored || !wasRunning || !a.eval.running)
                continue;
            markKeptMembers(c, a);
            a.eval = evaluateArray(a.layout, caps);
        }
        state_->renumberDrives();
    }
    state_->notify({at, safe ? HotPlugKind::SafelyRemoved : HotPlugKind::PluggedOut});
    return Result::success();
}

// The id in the caller's record is ignored. Ids come from a counter that is not turned back on
// removal, so an old id does not come to mean a newer fault.
int Machine::addDiskFault(const DiskFault& fault) {
    std::lock_guard lock(state_->faultMutex);
    DiskFault f = fault;
    f.id = state_->nextFaultId++;
    state_->diskFaults.push_back(f);
    return f.id;
}
std::vector<DiskFault> Machine::diskFaults() const {
    std::lock_guard lock(state_->faultMutex);
    return state_->diskFaults;
}
// Returns false for an unknown id, including that of a counted fault which diskFails has already
// used up and erased.
bool Machine::removeDiskFault(int id) {
    std::lock_guard lock(state_->faultMutex);
    return std::erase_if(state_->diskFaults, [id](const DiskFault& f) { return f.id == id; }) > 0;
}
void Machine::clearDiskFaults() {
    std::lock_guard lock(state_->faultMutex);
    state_->diskFaults.clear();
}
// Entries are searched in the order they were added, so an earlier one that matches the same
// request is used up first.
void Machine::failRequest(const RequestFault& fault) {
    std::lock_guard lock(state_->faultMutex);
    state_->requestFaults.push_back(fault);
}
void Machine::clearRequestFaults() {
    std::lock_guard lock(state_->faultMutex);
    state_->requestFaults.clear();
}

// Reads the image directly instead of through the driver's path: an image is all it needs, so it
// also works on an unplugged or unstable disk, and set faults neither apply nor count down.
Result Machine::readDisk(DiskAddress at, std::uint64_t lba, std::span<std::uint8_t> buffer) {
    std::shared_lock lock(state_->mutex);
    const Disk* d = state_->diskAt(at);
    if (!d || !d->image)
        return Result::failure("no disk with an image at " + positionText(at));
    if (!d->image->read(lba, buffer))
        return Result::failure("read outside the disk or failed at " + positionText(at));
    return Result::success();
}

// As direct as readDisk. A configuration sector written here does not alter the arrays until they
// are next assembled, by a plug or a finished refresh.
Result Machine::writeDisk(DiskAddress at, std::uint64_t lba, std::span<const std::uint8_t> buffer) {
    std::shared_lock lock(state_->mutex);
    Disk* d = state_->diskAt(at);
    if (!d || !d->image)
        return Result::failure("no disk with an image at " + positionText(at));
    if (!d->image->write(lba, buffer))
        return Result::failure("write outside the disk or failed at " + positionText(at));
    return Result::success();
}

// Fills `out` with bytes that depend only on the seed and the sector number, so a test of one
// sector needs none of the others. Using lba + 1 keeps the second factor from being 0 for sector
// 0.
void Machine::seededSector(std::uint64_t seed, std::uint64_t lba, std::span<std::uint8_t> out) {
    // splitmix64 over (seed, lba, word): any sector can be regenerated on its own.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull ^ (lba + 1) * 0xBF58476D1CE4E5B9ull;
    for (std::size_t i = 0; i < out.size(); i += 8) {
        x += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Each 64-bit word is stored low byte first, on any host; if the size is not a multiple of
        // 8, the last word is cut.
        for (std::size_t b = 0; b < 8 && i + b < out.size(); ++b)
            out[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
    }
}

// Writes the seeded pattern over a range of sectors. A count of 0 means up to the disk's end, and
// starting exactly at the end then succeeds without writing. If a write fails midway, the chunks
// before it stay written.
Result Machine::fillDisk(DiskAddress at, std::uint64_t seed, std::uint64_t firstLba,
                         std::uint64_t count) {
    std::shared_lock lock(state_->mutex);
    Disk* d = state_->diskAt(at);
    if (!d || !d->image)
        return Result::failure("no disk with an image at " + positionText(at));
    // Must come first: both subtractions below would wrap round if firstLba were beyond the end.
    if (firstLba > d->sectors)
        return Result::failure("the range starts beyond the disk's end");
    if (count == 0)
        count = d->sectors - firstLba;
    // Compared by subtraction because firstLba + count could overflow for a very large count.
    if (count > d->sectors - firstLba)
        return Result::failure("the range ends beyond the disk's end");
    std::vector<std::uint8_t> chunk(128 * kSectorSize);
    for (std::uint64_t done = 0; done < count;) {
        // At most 128 sectors per write: a count of 300 goes out as 128, 128 and 44.
        const std::uint64_t n = std::min<std::uint64_t>(128, count - done);
        for (std::uint64_t k = 0; k < n; ++k)
            seededSector(seed, firstLba + done + k,
                         std::span(chunk).subspan(k * kSectorSize, kSectorSize));
        if (!d->image->write(firstLba + done,
                             std::span(chunk).first(static_cast<std::size_t>(n) * kSectorSize)))
            return Result::failure("write failed at " + positionText(at));
        done += n;
    }
    return Result::success();
}

// Starts a refresh on each controller. In Instant mode the arrays are formed again before this
// returns; otherwise the refreshes stay pending. Port settings are not touched.
void Machine::restart() {
    std::unique_lock lock(state_->mutex);
    for (Controller& c : state_->controllers)
        state_->beginRefresh(c);
}

// Takes over the seven adjustable values and leaves the support flags and pmExtra as configured.
// The values are stored as given, without a range check.
Result Machine::setPortSettings(int slot, int port, const PortInfoRecord& s) {
    std::unique_lock lock(state_->mutex);
    Controller* c = state_->controllerAt(slot);
    if (!c || port < 0 || port >= static_cast<int>(c->ports.size()))
        return Result::failure("no port " + std::to_string(port) + " on slot " +
                               std::to_string(slot));
    PortInfoRecord& p = c->ports[static_cast<std::size_t>(port)].settings;
    p.NCQEnable = s.NCQEnable;
    p.PartialEnable = s.PartialEnable;
    p.ICCPartialEnable = s.ICCPartialEnable;
    p.ICCPartialTimer = s.ICCPartialTimer;
    p.SlumberEnable = s.SlumberEnable;
    p.ICCSlumberEnable = s.ICCSlumberEnable;
    p.ICCSlumberTimer = s.ICCSlumberTimer;
    return Result::success();
}

// Goes back to the values from the configuration, dropping whatever setPortSettings stored.
void Machine::resetPortSettings() {
    std::unique_lock lock(state_->mutex);
    for (Controller& c : state_->controllers)
        for (Port& p : c.ports)
            p.settings = initialSettings(p.config);
}

MachineStatus Machine::status() const {
    state_->settleRefreshes();
    std::shared_lock lock(state_->mutex);
    MachineStatus st;
    st.physicalDrives = physicalDriveStatus(*state_);
    for (const Controller& c : state_->controllers)
        st.controllers.push_back(controllerStatus(*state_, c));
    return st;
}

} // namespace kov::emu
