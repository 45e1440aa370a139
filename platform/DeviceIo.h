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

// One controlOnce of a controlSequence: its request (`block` is both the control's input and
// its output, as a pass-through's block is) and, once run, the bytes it returned.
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

    // controlOnce for each step in turn, as one call. Stops after the first step whose open or
    // control failed or that passThroughRefused, so that a write after a read never sends data
    // the read did not deliver; returns how many steps succeeded. The driver sees each step's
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
