#pragma once
// A DeviceIo for tests that records every call with its bytes and can fail chosen calls.
// Wrapped around another DeviceIo (an emulated machine) it passes the calls on; on its own it
// is a scripted fake: DOS devices from a table, every open succeeds unless an open handler
// says otherwise (a claim too: it never finds a disk in use), and device controls are answered
// by a control handler (success with the buffers untouched when none is set). Thread-safe.
#include "platform/DeviceIo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kov::test {

enum class CallKind { QueryDosDevice, Open, OpenClaim, Control, Close };

struct DeviceCall {
    CallKind kind = CallKind::Open;
    std::string path; // the DOS name, the path opened, or the handle's path
    Access access = Access::ReadWrite;
    DeviceHandle handle = 0;         // returned by Open and OpenClaim; given to Control and Close
    std::vector<DiskPosition> disks; // OpenClaim: the disks claimed
    std::uint32_t code = 0;
    std::vector<std::uint8_t> in; // input bytes as sent
    std::size_t outSize = 0;
    std::vector<std::uint8_t> data; // the pass-through data buffer as sent
    bool result = false;
    std::vector<std::uint8_t> out; // output bytes after the call (Control)
};

// What a control handler is asked to answer.
struct ControlRequest {
    DeviceHandle handle;
    std::string path; // the path the handle was opened on
    std::uint32_t code;
    std::span<const std::uint8_t> in;
};

class RecordingDeviceIo final : public DeviceIo {
public:
    using ControlHandler =
        std::function<bool(const ControlRequest& request, std::span<std::uint8_t> out,
                           std::uint32_t& bytesReturned, std::span<std::uint8_t> data)>;
    using OpenHandler = std::function<bool(const std::string& path, Access access)>;
    using CallMatcher = std::function<bool(const DeviceCall& call)>;

    RecordingDeviceIo() = default;
    explicit RecordingDeviceIo(DeviceIo& inner) : inner_(&inner) {}

    // Scripted mode only.
    void setDosDevice(const std::string& name, const std::string& target);
    void setOpenHandler(OpenHandler handler);
    void setControlHandler(ControlHandler handler);

    // Both modes: the next `times` matching calls fail (0: every matching call) without
    // reaching the inner DeviceIo or the handler. A failed open returns kInvalidHandle; a
    // failed claim, OpenFailed.
    void failOpens(CallMatcher match, int times = 0);
    void failControls(CallMatcher match, int times = 0);
    void clearFaults();

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override;
    DeviceHandle open(std::string_view path, Access access) override;
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data = {}) override;
    void close(DeviceHandle handle) override;

    std::vector<DeviceCall> calls() const;
    // Control calls, optionally only those with this code.
    std::vector<DeviceCall> controls(std::optional<std::uint32_t> code = {}) const;
    std::vector<DeviceCall> opens() const;
    std::vector<DeviceCall> claims() const;
    // Handles opened through this object and not yet closed.
    std::size_t openHandleCount() const;
    void clearCalls();

private:
    struct Fault {
        CallMatcher match;
        int remaining; // 0: persistent
    };
    bool takeFault(std::vector<Fault>& faults, const DeviceCall& call);
    std::vector<DeviceCall> callsOf(CallKind kind) const;

    DeviceIo* inner_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> dosDevices_;
    OpenHandler openHandler_;
    ControlHandler controlHandler_;
    std::vector<Fault> openFaults_;
    std::vector<Fault> controlFaults_;
    std::vector<DeviceCall> calls_;
    std::map<DeviceHandle, std::string> openHandles_;
    DeviceHandle nextHandle_ = 0x100;
};

// Matchers for the common cases.
inline RecordingDeviceIo::CallMatcher pathIs(std::string path) {
    return [path](const DeviceCall& c) {
        return c.path == path;
    };
}
inline RecordingDeviceIo::CallMatcher codeIs(std::uint32_t code) {
    return [code](const DeviceCall& c) {
        return c.code == code;
    };
}
// A miniport control message whose SRB_IO_CONTROL ControlCode (bytes 16..19) is `ctlCode`.
RecordingDeviceIo::CallMatcher controlCodeIs(std::uint32_t ctlCode);

} // namespace kov::test
