#pragma once
// Inside of the emulated machine, shared by the driver sessions, the controls and the
// logical array views. One shared mutex guards the topology: transfers take it shared,
// hot-plug, refreshes and restarts take it exclusively.
#include "emulator/ArrayAssembly.h"
#include "emulator/DiskImage.h"
#include "emulator/Identify.h"
#include "emulator/Machine.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace kov::emu {

struct Disk {
    DiskConfig config;
    DiskAddress address;
    IdentifyData identify{};
    std::uint64_t sectors = 0;
    std::uint32_t userCapacity = 0; // the sector count in 32 bits, 0xFFFFFFFF when larger
    std::unique_ptr<DiskImage> image;
    bool present = false;
    bool unstable = false;
    // The claim of the one handle that may write this disk (Session::openClaim), 0 none. Set
    // and cleared with the mutex held exclusively, read with it shared; a pull clears it.
    std::uint64_t claim = 0;
    bool usable() const { return present && !unstable; }
    // The configuration's counts are 32-bit: a larger disk has no configuration sector the
    // driver would read (capacity - 16 cannot be named) and never joins an array.
    bool takesConfiguration() const { return sectors <= 0xFFFFFFFFu; }
};

struct Port {
    PortConfig config;
    PortInfoRecord settings;                    // current queuing and power settings
    std::array<std::unique_ptr<Disk>, 4> disks; // by subport; [0] is the port's own disk
};

struct ArraySlot {
    AssembledArray layout;
    ArrayEvaluation eval;
    int physicalDrive = -1;
};

struct Controller {
    ControllerConfig config;
    std::string target;
    std::vector<Port> ports;
    std::vector<ArraySlot> arrays; // by driver array index
    bool refreshPending = false;
    std::chrono::steady_clock::time_point refreshDue{};
    std::vector<int> reenumeratePorts; // ports whose unstable disks come back at completion
};

// A physical drive the operating system shows.
struct PhysicalDrive {
    int slot = 0;
    int arrayIndex = -1;    // a running array of a controller
    DiskAddress disk;       // or a disk of its own (arrayIndex -1, controller slot)
    bool controller = true; // false: a drive of another adapter
};

// Where a transfer through the driver starts: a position on a controller and a sector.
struct SectorsAt {
    int slot = 0;
    int port = 0;
    int subport = 0;
    std::uint64_t lba = 0;
};

class MachineState {
public:
    std::filesystem::path dir;
    MachineConfig config;
    std::vector<Controller> controllers;
    std::vector<PhysicalDrive> drives;

    mutable std::shared_mutex mutex;
    std::atomic<RefreshMode> refreshMode{RefreshMode::Instant};
    std::atomic<std::int64_t> refreshMs{1500};
    std::atomic<MonotonicClock*> clock{nullptr};
    std::atomic<std::uint64_t> nextClaim{1}; // claims of every session, never 0

    mutable std::mutex faultMutex; // guards the two fault lists
    std::vector<DiskFault> diskFaults;
    std::vector<RequestFault> requestFaults;
    int nextFaultId = 1;

    std::mutex listenerMutex;
    std::vector<HotPlugListener*> listeners;

    // --- lookups (caller holds the mutex) ---
    Controller* controllerAt(int slot);
    const Controller* controllerAt(int slot) const;
    Disk* diskAt(const DiskAddress& at);
    const Disk* diskAt(const DiskAddress& at) const;
    // The usable disk a transfer addresses, or nullptr.
    Disk* usableDisk(int slot, int port, int subport);

    // --- topology changes (caller holds the mutex exclusively) ---
    void assemble(Controller& c); // re-reads the sectors, rebuilds arrays, renumbers drives
    void reevaluate(Controller& c);
    void renumberDrives();
    void beginRefresh(Controller& c, const std::vector<int>& reenumerate = {});
    void finishRefresh(Controller& c);
    // Completes due refreshes (Timed mode); takes the mutex itself.
    void settleRefreshes();
    std::chrono::steady_clock::time_point now() const;

    // --- faults ---
    // True while any disk or request fault is set.
    bool faultsSet() const;
    // True when a matching request fault fires (and consumes one of its times).
    bool requestFails(DriverRequest request, int slot, int port = -1, int subport = -1);
    // True when a disk fault covers the transfer (and consumes one of its times).
    bool diskFails(const DiskAddress& at, IoKind kind, std::uint64_t lba, std::uint64_t count);

    // --- transfers through the driver: faults apply ---
    bool driverRead(int slot, int port, int subport, std::uint64_t lba,
                    std::span<std::uint8_t> buffer);
    bool driverWrite(int slot, int port, int subport, std::uint64_t lba,
                     std::span<const std::uint8_t> buffer);
    // A read of `bytes` at `from` written at `to`, moved from image to image without a
    // buffer; no fault applies (the caller has made sure none is set). False when a disk is
    // not usable or the images cannot copy it (DiskImage::copyTo).
    bool driverCopy(const SectorsAt& from, const SectorsAt& to, std::size_t bytes);

    void notify(const HotPlugEvent& event);
};

std::string controllerTarget(const ControllerConfig& c);

// The 32-bit capacity of each port's own disk (0: none), as the array rules take them.
std::vector<std::uint32_t> portCapacities(const Controller& c);

// Reads the configuration sector of a disk as the driver does: at capacity - 16.
std::optional<RaidConfigSector> readConfigSector(const Disk& d);

} // namespace kov::emu
