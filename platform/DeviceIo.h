#pragma once
// Device access the programs need from the operating system: the DOS device-name query,
// open/close of device paths and device control. One implementation per platform; the
// emulated one reaches kovraid-emu in-process or through its socket.
#include "platform/TransferBuffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kov {

using DeviceHandle = std::uintptr_t;
inline constexpr DeviceHandle kInvalidHandle = ~DeviceHandle{0}; // all bits set

enum class Access { Read, ReadWrite };

// A disk of a controller as the vendor commands name it: 0-based port and subport.
struct DiskPosition {
    std::uint8_t port = 0;
    std::uint8_t subport = 0;
    friend bool operator==(const DiskPosition&, const DiskPosition&) = default;
};

// Why DeviceIo::openClaim gave no handle.
enum class ClaimRefusal {
    None,       // opened, the disks claimed
    OpenFailed, // the path could not be opened
    InUse,      // another handle, of this program or another, holds `busy`
};

struct ClaimedOpen {
    DeviceHandle handle = kInvalidHandle;
    ClaimRefusal refusal = ClaimRefusal::None;
    DiskPosition busy{}; // InUse: the first disk another handle holds
};

// One controlOnce of a controlSequence: its request (`block` is both the control's input and
// its output, as a pass-through's block is) and, once run, the bytes it returned. With `held`
// set the step runs on that open handle instead (DeviceIo::openClaim): no open, no close, and
// `path` and `access` are not used.
struct ControlStep {
    std::string_view path;
    Access access = Access::ReadWrite;
    std::uint32_t code = 0;
    std::span<std::uint8_t> block;
    std::span<std::uint8_t> data;
    std::uint32_t bytesReturned = 0;
    // The caller reads nothing of `data` afterwards: a read whose bytes only a later step
    // writes. A device may then move them there without filling `data`.
    bool scratch = false;
    DeviceHandle held = kInvalidHandle;
};

// True when a control that succeeded still failed its caller: a pass-through whose returned
// block carries a SCSI status.
bool passThroughRefused(std::uint32_t code, std::span<const std::uint8_t> block);

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    // Target of a DOS device name such as "Scsi0:" into a 64-byte buffer (NUL-terminated when
    // shorter). False when the name does not exist; the buffer is then left as it was.
    virtual bool queryDosDevice(std::string_view name, std::array<char, 64>& target) = 0;

    // Opens a device path ("\\.\Scsi0:", "\\.\PhysicalDrive0"), shared for reading and
    // writing, open-existing. Returns kInvalidHandle on failure.
    virtual DeviceHandle open(std::string_view path, Access access) = 0;

    // Device control. `in` and `out` may be the same buffer. For
    // IOCTL_SCSI_PASS_THROUGH_DIRECT `data` is the transfer buffer the 80-byte block points
    // at (a 64-bit process cannot put its address in the 4-byte DataBuffer field); it is
    // read for a write and filled for a read. Returns the device control's success.
    virtual bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                         std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                         std::span<std::uint8_t> data = {}) = 0;

    virtual void close(DeviceHandle handle) = 0;

    // --- one writer per disk ---
    // Every change of the disks (configuration sectors, a copy, the restore after a stopped
    // copy) goes through one handle that the writer holds for the whole change, from before
    // its first write to its last, where everything else opens a path per request. Two
    // reasons: the number a physical-drive path names moves to another controller's drive when
    // a hot-plug or a refresh renumbers the drives, while an open handle stays with the
    // controller it reached; and the held handle is the writer's claim on its disks.
    //
    // openClaim opens `path` (a physical drive or the adapter of a controller) for reading and
    // writing and claims, all or none, the disks now at `disks` on the controller it reaches.
    // While the handle is open:
    //   - no other handle, of this program or another, can claim them: the open is refused
    //     with InUse and the first disk already held;
    //   - a write to one of them through any other handle fails (a vendor pass-through comes
    //     back with SCSI status kScsiReservationConflict, a monitor message fails);
    //   - a transfer through this handle to a disk it does not hold fails the same way, so the
    //     writer never reaches a disk it did not claim.
    // Reads through other handles go on. A claim holds the disk that was there, not the
    // position: a disk pulled out loses it, and one plugged in at the same place is not held.
    // A position without a usable disk is not held (a transfer to it fails anyway). The claim
    // ends when the handle is closed, when the program's link to the driver ends, and when the
    // program ends in any way (a crash, SIGKILL); refreshes and restarts of the driver keep it,
    // and a stopped program (SIGSTOP) keeps it until it goes on or is killed.
    //
    // Windows (platform/win32/Win32DeviceIo.h): the kovraid4 driver knows no claims, so the
    // implementation keeps them between the suite's programs, whose library writes only
    // through claims: one named kernel object per disk (CreateMutexW; ERROR_ALREADY_EXISTS is
    // InUse), which the system closes, and drops, however the process ends; a claiming handle's
    // pass-throughs to positions it does not hold are refused before they reach the driver.
    // The drive is opened with the usual sharing: other programs' reads must go on, and a
    // share mode would not keep a writer off a disk it reaches through another drive of the
    // controller anyway. There a disk is named by its controller and position, so a disk
    // replaced at a held position stays held, and a program outside the suite is not kept
    // off the disks: the original driver gives no means to.
    virtual ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) = 0;

    // open, one control and close, in that order, as one call: false when the open or the
    // control failed. A transport whose every call is a round trip to the driver makes this
    // one; the driver still sees the three requests.
    virtual bool controlOnce(std::string_view path, Access access, std::uint32_t code,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::uint32_t& bytesReturned, std::span<std::uint8_t> data = {}) {
        bytesReturned = 0;
        const DeviceHandle handle = open(path, access);
        if (handle == kInvalidHandle)
            return false;
        const bool ok = control(handle, code, in, out, bytesReturned, data);
        close(handle);
        return ok;
    }

    // controlOnce (or, for a step on a held handle, control) for each step in turn, as one
    // call. Stops after the first step whose open or control failed or that
    // passThroughRefused, so that a write after a read never sends data the read did not
    // deliver; returns how many steps succeeded. The driver sees each step's
    // three requests, in order; a transport whose every call is a round trip makes the whole
    // sequence one, and one that can move a scratch read's data straight to the step that
    // writes it may answer both steps so, leaving the read's `data` as it was.
    // `meanwhile`, when given, runs once on the calling thread before the call returns: while
    // the device works on the steps where the transport lets the two overlap, before the
    // first step otherwise. It must not touch the steps' buffers nor use this device.
    virtual std::size_t controlSequence(std::span<ControlStep> steps,
                                        const std::function<void()>& meanwhile = {});

    // A data buffer of at most 65536 bytes in memory the device reaches in place, so that a
    // pass-through through it costs no copy on the way (a transport's shared region; on
    // Windows, memory the driver can map for DMA). Its contents are undefined. Empty when
    // the device has none to lend, or none free: the caller then uses memory of its own.
    // Every lent buffer goes back before the DeviceIo is destroyed. Thread-safe.
    virtual TransferBuffer lendTransferBuffer(std::size_t bytes) {
        (void)bytes;
        return {};
    }
    // True when `bytes` lies wholly inside a buffer this device lent: a pass-through then
    // reads or fills it where it is, even when the transfer fails.
    virtual bool holdsLentMemory(std::span<const std::uint8_t> bytes) const {
        (void)bytes;
        return false;
    }

    // Empty while the device reaches its driver. Once the link is gone for good (the machine
    // closed it, or left a request unanswered past its bound) the reason, as a message gives
    // it; every request from then on fails at once. Thread-safe, and never waits.
    virtual std::string lostReason() const { return {}; }
    bool lost() const { return !lostReason().empty(); }
};

} // namespace kov
