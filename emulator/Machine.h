#pragma once
// The emulated machine: controllers with their ports, port multipliers and disks on image
// files, and the controller driver as the programs see it (device names, control messages,
// sector pass-through, arrays assembled from configuration sectors). Tests and the
// kovraid-emu verbs change the hardware through the controls below. Nothing is thrown; every
// method is safe to call from several threads.
#include "emulator/MachineConfig.h"
#include "platform/DeviceIo.h"
#include "platform/driver/KovMessages.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kov::emu {

class MachineState;

// A disk position: controller by its slot (the N of "ScsiN:"), 0-based port and subport
// (subport 0 when the port has no port multiplier).
struct DiskAddress {
    int slot = 0;
    int port = 0;
    int subport = 0;
    friend bool operator==(const DiskAddress&, const DiskAddress&) = default;
};

struct Result {
    bool ok = true;
    std::string error;
    static Result success() { return {}; }
    static Result failure(std::string message) { return {false, std::move(message)}; }
    explicit operator bool() const { return ok; }
};

// How CTL_REFRESH_DEVICE (and a re-enumeration, and a restart) completes.
enum class RefreshMode {
    Instant, // the sectors are re-read at once; the adapter opens again immediately
    Manual,  // the adapter stays closed to opening until completeRefreshes()
    Timed,   // the adapter opens again after refreshDuration (the daemon's mode)
};

// Monotonic time for the timed refresh window; injectable so tests never wait.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
};

// Driver requests that can be made to fail on purpose.
enum class DriverRequest {
    OpenAdapter,       // open of "\\.\ScsiN:"
    OpenPhysicalDrive, // open of "\\.\PhysicalDriveN" (slot = the drive's adapter)
    QueryArray,        // CTL_QUERY_ARRAY
    RefreshDevice,     // CTL_REFRESH_DEVICE
    IdentifyDevice,    // CTL_IDENTIFY_DEVICE (port/subport may narrow it)
    QueryController,   // CTL_QUERY_CONTROLLER
    PortCommand,       // CTL_PORT_COMMAND (port may narrow it)
    IdentifyPosition,  // monitor CTL_IDENTIFY_POSITION (port = position)
    DeviceStatus,      // monitor CTL_DEVICE_STATUS
    MonitorRead,       // monitor CTL_PASS_THROUGH read
    MonitorWrite,      // monitor CTL_PASS_THROUGH write
    MonitorCopy,       // monitor CTL_PASS_THROUGH copy
    VendorRead,        // IOCTL_SCSI_PASS_THROUGH_DIRECT 0x60 (fails with SCSI status)
    VendorWrite,       // IOCTL_SCSI_PASS_THROUGH_DIRECT 0x61 (fails with SCSI status)
    GetAddress,        // IOCTL_SCSI_GET_ADDRESS
};

struct RequestFault {
    DriverRequest request = DriverRequest::RefreshDevice;
    int slot = -1;           // -1: any controller
    int port = -1;           // -1: any port (identify, port command, pass-through)
    int subport = -1;        // -1: any subport
    std::uint32_t times = 0; // fail this many matching requests, then vanish; 0: persistent
};

enum class IoKind { Read, Write };

// A medium fault: transfers touching [firstLba, firstLba + sectorCount) of the disk fail.
struct DiskFault {
    int id = 0; // assigned by addDiskFault
    DiskAddress disk;
    IoKind kind = IoKind::Read;
    std::uint64_t firstLba = 0;
    std::uint64_t sectorCount = 1;
    std::uint32_t times = 0; // fail this many transfers, then vanish; 0: persistent
};

// A hot-plug as the driver reports it. The management event and the System event-log record
// are raised by listeners of this channel.
enum class HotPlugKind {
    SafelyRemoved = 10,
    PluggedIn = 12,
    PluggedOut = 13,
    Unstable = 14,
};

struct HotPlugEvent {
    DiskAddress at;
    HotPlugKind kind = HotPlugKind::PluggedIn;
};

class HotPlugListener {
public:
    virtual ~HotPlugListener() = default;
    // Called after the machine has taken the change up; on the thread that made it.
    virtual void onHotPlug(const HotPlugEvent& event) = 0;
};

// A disk as the machine holds it.
struct DiskStatus {
    DiskAddress address;
    bool configured = false; // described in machine.json at this position
    bool present = false;    // plugged in
    bool unstable = false;   // plugged in but not stable
    bool atapi = false;
    std::uint64_t sectors = 0;
    std::uint32_t userCapacity = 0; // the programs' 32-bit capacity; 0xFFFFFFFF above 32 bits
    std::string model;
    std::string serial;
    std::string image;
    bool hasConfigSector = false; // subport-0 disk with a valid configuration sector
    int arrayIndex = -1;          // driver array index it is a member of, -1 none
    int physicalDrive = -1;       // PhysicalDriveN that shows it on its own, -1 none
};

struct PortStatus {
    int port = 0;
    bool portMultiplier = false;
    PortInfoRecord settings; // as PORT_QUERY would answer
};

// An array as the driver assembled it at its last refresh.
struct ArrayStatus {
    int index = 0;
    ArrayInfoRecord info;             // what CTL_QUERY_ARRAY answers
    bool running = false;             // the operating system sees it
    int physicalDrive = -1;           // PhysicalDriveN of a running array, -1 none
    std::uint32_t nonSyncMembers = 0; // bit i: member i's sector carries the non-sync mark
};

struct ControllerStatus {
    int slot = 0;
    int family = 0;
    int instance = 0;
    std::string target; // "\Device\Scsi\KovRaid41"
    bool refreshPending = false;
    std::vector<PortStatus> ports;
    std::vector<DiskStatus> disks;
    std::vector<ArrayStatus> arrays;
};

struct PhysicalDriveStatus {
    int number = 0;
    int slot = 0;
    std::string description; // "array 0", "disk 1.0", "system disk"
};

struct MachineStatus {
    std::vector<ControllerStatus> controllers;
    std::vector<PhysicalDriveStatus> physicalDrives;
};

// One device control of Session::copyPassThrough, run on a device of its own: the path it
// opens (or the handle it runs on, when `held` is set), the control's request and, once run,
// its answer.
struct PassThroughCall {
    std::string_view path;
    std::uint32_t code = 0;
    std::span<const std::uint8_t> in;
    std::span<std::uint8_t> out;
    std::span<std::uint8_t> data;
    std::uint32_t bytesReturned = 0;
    DeviceHandle held = kInvalidHandle;
};

// One client of the driver: its own handle table, like one process on the original system.
class Session {
public:
    virtual ~Session() = default;
    virtual bool queryDosDevice(std::string_view name, std::array<char, 64>& target) = 0;
    virtual DeviceHandle open(std::string_view path, Access access) = 0;
    // An open for writing that claims the disks at `disks` of the controller the path reaches,
    // all or none (DeviceIo::openClaim says what a claim does). The claims of a session's
    // handles end with the handle, and all of them with the session.
    virtual ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) = 0;
    // Buffered device control: the driver works on one system buffer of max(in, out) bytes
    // that starts as a copy of `in`; the first bytesReturned bytes of it are copied to `out`
    // and the rest of `out` is left untouched. `data` is the DIRECT pass-through buffer.
    virtual bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                         std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                         std::span<std::uint8_t> data) = 0;
    virtual void close(DeviceHandle handle) = 0;
    virtual std::size_t openHandleCount() const = 0;
    // Pairs of calls, each a direct pass-through read whose data the caller will not look at
    // and the direct pass-through write of that data, each call as open, control and close of
    // its path (or a control on its held handle). When the driver can move the sectors from
    // disk to disk itself (no fault is set, it takes both controls, the claims let both
    // through, the ranges fit their disks and do not overlap) it answers the leading pairs
    // whose sectors follow on from the first pair's, on both disks, as those calls would, in
    // one copy; it leaves the reads' `data` as it was and returns how many pairs it answered.
    // Otherwise 0 and the caller runs the calls; nothing is done, unless the host failed part way
    // through a copy (some of the writes' sectors may then already hold the reads').
    virtual std::size_t copyPassThrough(std::span<PassThroughCall> calls) {
        (void)calls;
        return 0;
    }
    // One pair: true when the driver answered it.
    bool copyPassThrough(PassThroughCall& read, PassThroughCall& write) {
        std::array<PassThroughCall, 2> calls{read, write};
        if (copyPassThrough(calls) != 1)
            return false;
        read = calls[0];
        write = calls[1];
        return true;
    }
};

class Machine {
public:
    // Loads DIR/machine.json and opens the image files. nullptr and a message on failure.
    static std::unique_ptr<Machine> load(const std::filesystem::path& dir, std::string& error);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& dir() const;
    const MachineConfig& config() const;

    // --- driver side -------------------------------------------------------------------
    std::unique_ptr<Session> openSession();

    // --- refresh window ----------------------------------------------------------------
    // Default: Instant for a loaded machine; the daemon switches to Timed.
    void setRefreshMode(RefreshMode mode);
    RefreshMode refreshMode() const;
    void setRefreshDuration(std::chrono::milliseconds duration);
    // Clock for the Timed mode; nullptr restores the steady clock. Not owned.
    void setClock(MonotonicClock* clock);
    // Completes every pending refresh now (re-reads the sectors, reopens the adapters).
    void completeRefreshes();
    bool refreshPending(int slot) const;

    // --- hot-plug ----------------------------------------------------------------------
    // Plugs the disk configured at `at` in (again). Refused when it is present already.
    // blank: the disk plugged in is a new one, every sector zero (it replaces a lost member).
    Result plug(DiskAddress at, bool blank = false);
    // Pulls the disk. `safe` only changes the event that is reported.
    Result unplug(DiskAddress at, bool safe);
    // Plugs the disk in as unstable: it answers no IDENTIFY and no transfer until it is
    // plugged again or its port is re-enumerated.
    Result makeUnstable(DiskAddress at);

    // Listeners are not owned and must be removed before they go away.
    void addHotPlugListener(HotPlugListener* listener);
    void removeHotPlugListener(HotPlugListener* listener);

    // --- injected faults ---------------------------------------------------------------
    int addDiskFault(const DiskFault& fault); // returns the fault's id
    std::vector<DiskFault> diskFaults() const;
    bool removeDiskFault(int id);
    void clearDiskFaults();
    void failRequest(const RequestFault& fault);
    void clearRequestFaults();

    // --- direct access for checks (bypasses faults and the driver) ---------------------
    Result readDisk(DiskAddress at, std::uint64_t lba, std::span<std::uint8_t> buffer);
    Result writeDisk(DiskAddress at, std::uint64_t lba, std::span<const std::uint8_t> buffer);
    // Fills sectors [firstLba, firstLba + count) (count 0: to the end) with data drawn from
    // `seed`; the same seed always gives the same bytes at the same LBA.
    Result fillDisk(DiskAddress at, std::uint64_t seed, std::uint64_t firstLba = 0,
                    std::uint64_t count = 0);
    static void seededSector(std::uint64_t seed, std::uint64_t lba, std::span<std::uint8_t> sector);

    // --- logical array view, addressed by the driver's array index ---------------------
    // The array's contents as the operating system sees them (sector 0 .. capacity - 1).
    // Members that are missing make the affected sectors fail.
    Result readArray(int slot, int arrayIndex, std::uint64_t lba, std::span<std::uint8_t> buffer);
    Result writeArray(int slot, int arrayIndex, std::uint64_t lba,
                      std::span<const std::uint8_t> buffer);

    // --- machine -----------------------------------------------------------------------
    // Re-reads every configuration sector of every controller (with the refresh window).
    void restart();
    // Sets a port's queuing and power settings (the seven fields PORT_APPLY carries), as the
    // driver does from its registry parameters. Refused for an unknown slot or port.
    Result setPortSettings(int slot, int port, const PortInfoRecord& settings);
    // Puts every port's settings back to the machine.json values, as a driver that starts
    // afresh has them: what PORT_APPLY set lives only until the driver stops.
    void resetPortSettings();
    MachineStatus status() const;

private:
    explicit Machine(std::unique_ptr<MachineState> state);
    std::unique_ptr<MachineState> state_;
};

} // namespace kov::emu
