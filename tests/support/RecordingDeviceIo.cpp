/*
 * Answers device requests from an inner device when there is one, and otherwise from a name table
 * and handlers set by the test, and logs each request as a DeviceCall. Opens, claims and controls
 * first consult injected faults, and a matching fault keeps the request from both the inner device
 * and the handler. The mutex guards the log, tables and faults but is released while the inner
 * device or a handler runs. A call is logged once its outcome is known, so with several threads
 * the log is in order of completion. The query methods return copies of the log.
 */
#include "tests/support/RecordingDeviceIo.h"

#include "platform/driver/Endian.h"
#include "platform/driver/ScsiIoctl.h"

#include <algorithm>
#include <iterator>

namespace kov::test {

// Matches miniport requests by the ControlCode of their SRB_IO_CONTROL header, which follows 4 + 8
// + 4 bytes and so sits at offset 16. The size check comes first: an input under 20 bytes is no
// match rather than a read past its end.
RecordingDeviceIo::CallMatcher controlCodeIs(std::uint32_t ctlCode) {
    return [ctlCode](const DeviceCall& c) {
        return c.code == IOCTL_SCSI_MINIPORT && c.in.size() >= 20 &&
               loadLe32(c.in.data() + 16) == ctlCode;
    };
}

void RecordingDeviceIo::setDosDevice(const std::string& name, const std::string& target) {
    std::lock_guard lock(mutex_);
    dosDevices_[name] = target;
}

// Consulted for plain opens and for claims, and only when there is no inner device. With no
// handler set, such opens succeed.
void RecordingDeviceIo::setOpenHandler(OpenHandler handler) {
    std::lock_guard lock(mutex_);
    openHandler_ = std::move(handler);
}

void RecordingDeviceIo::setControlHandler(ControlHandler handler) {
    std::lock_guard lock(mutex_);
    controlHandler_ = std::move(handler);
}

// A positive count is the number of matching opens to fail; zero or less keeps the fault until
// clearFaults. Claims draw on the same faults, so a matcher meant for one kind must check the
// call's kind.
void RecordingDeviceIo::failOpens(CallMatcher match, int times) {
    std::lock_guard lock(mutex_);
    openFaults_.push_back({std::move(match), times});
}

void RecordingDeviceIo::failControls(CallMatcher match, int times) {
    std::lock_guard lock(mutex_);
    controlFaults_.push_back({std::move(match), times});
}

void RecordingDeviceIo::clearFaults() {
    std::lock_guard lock(mutex_);
    openFaults_.clear();
    controlFaults_.clear();
}

// The caller must hold the mutex, under which the matchers run too. The first match in order of
// insertion takes the call, and later faults are not charged for it.
bool RecordingDeviceIo::takeFault(std::vector<Fault>& faults, const DeviceCall& call) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->match(call))
            continue;
        // With a count of 2, the first match leaves 1, the second reaches 0 and removes the fault
        // but still fails, and a third call passes. The erase invalidates the iterator, so the
        // loop must end here.
        if (it->remaining > 0 && --it->remaining == 0)
            faults.erase(it);
        return true;
    }
    return false;
}

bool RecordingDeviceIo::queryDosDevice(std::string_view name, std::array<char, 64>& target) {
    DeviceCall call;
    call.kind = CallKind::QueryDosDevice;
    call.path = std::string(name);
    if (inner_) {
        call.result = inner_->queryDosDevice(name, target);
    } else {
        std::lock_guard lock(mutex_);
        auto it = dosDevices_.find(call.path);
        call.result = it != dosDevices_.end();
        if (call.result) {
            // Clears the caller's old bytes, so that a shorter target is followed by NULs; at most
            // 64 characters are copied.
            target.fill('\0');
            std::copy_n(it->second.begin(), std::min(it->second.size(), target.size()),
                        target.begin());
        }
    }
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // The call has been moved from, so the result is read from the log entry, still under the
    // lock.
    return calls_.back().result;
}

DeviceHandle RecordingDeviceIo::open(std::string_view path, Access access) {
    DeviceCall call;
    call.kind = CallKind::Open;
    call.path = std::string(path);
    call.access = access;
    bool fail = false;
    OpenHandler handler;
    {
        std::lock_guard lock(mutex_);
        fail = takeFault(openFaults_, call);
        // Copied so that it can run without the lock and may itself call this device.
        handler = openHandler_;
    }
    DeviceHandle handle = kInvalidHandle;
    if (!fail) {
        if (inner_) {
            handle = inner_->open(path, access);
        } else if (!handler || handler(call.path, access)) {
            std::lock_guard lock(mutex_);
            handle = nextHandle_++;
        }
    }
    std::lock_guard lock(mutex_);
    call.handle = handle;
    call.result = handle != kInvalidHandle;
    if (call.result)
        openHandles_[handle] = call.path;
    calls_.push_back(std::move(call));
    return handle;
}

ClaimedOpen RecordingDeviceIo::openClaim(std::string_view path,
                                         std::span<const DiskPosition> disks) {
    DeviceCall call;
    call.kind = CallKind::OpenClaim;
    call.path = std::string(path);
    call.disks.assign(disks.begin(), disks.end());
    bool fail = false;
    OpenHandler handler;
    {
        std::lock_guard lock(mutex_);
        fail = takeFault(openFaults_, call);
        handler = openHandler_;
    }
    ClaimedOpen claimed;
    // The answer when a fault or the handler refuses the claim.
    claimed.refusal = ClaimRefusal::OpenFailed;
    if (!fail) {
        if (inner_) {
            claimed = inner_->openClaim(path, disks);
        } else if (!handler || handler(call.path, Access::ReadWrite)) {
            std::lock_guard lock(mutex_);
            claimed = {nextHandle_++, ClaimRefusal::None, {}};
        }
    }
    std::lock_guard lock(mutex_);
    call.handle = claimed.handle;
    call.result = claimed.refusal == ClaimRefusal::None;
    if (call.result)
        openHandles_[claimed.handle] = call.path;
    calls_.push_back(std::move(call));
    return claimed;
}

bool RecordingDeviceIo::control(DeviceHandle handle, std::uint32_t code,
                                std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    DeviceCall call;
    call.kind = CallKind::Control;
    call.handle = handle;
    call.code = code;
    call.in.assign(in.begin(), in.end());
    call.outSize = out.size();
    // Taken before the request runs and not refreshed, so for a read the log shows the buffer as
    // it was passed in. The output, in contrast, is copied afterwards.
    call.data.assign(data.begin(), data.end());
    bool fail = false;
    ControlHandler handler;
    {
        std::lock_guard lock(mutex_);
        auto it = openHandles_.find(handle);
        if (it != openHandles_.end())
            call.path = it->second;
        fail = takeFault(controlFaults_, call);
        handler = controlHandler_;
    }
    bool result = false;
    if (!fail) {
        if (inner_) {
            result = inner_->control(handle, code, in, out, bytesReturned, data);
        } else if (handler) {
            const std::vector<std::uint8_t> input = call.in; // `in` may alias `out`
            result =
                handler(ControlRequest{handle, call.path, code, input}, out, bytesReturned, data);
        } else {
            // With neither device nor handler, a control succeeds and returns no bytes.
            bytesReturned = 0;
            result = true;
        }
    }
    call.result = result;
    call.out.assign(out.begin(), out.end());
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    return result;
}

void RecordingDeviceIo::close(DeviceHandle handle) {
    DeviceCall call;
    call.kind = CallKind::Close;
    call.handle = handle;
    {
        std::lock_guard lock(mutex_);
        auto it = openHandles_.find(handle);
        call.result = it != openHandles_.end();
        if (call.result) {
            call.path = it->second;
            // Forgotten before the inner close, so that if the inner device reuses the number for
            // a concurrent open, the new entry is not erased. An unknown handle is still passed on
            // and logged, with a false result.
            openHandles_.erase(it);
        }
    }
    if (inner_)
        inner_->close(handle);
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<DeviceCall> RecordingDeviceIo::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Without a code, returns every control call, failed ones included.
std::vector<DeviceCall> RecordingDeviceIo::controls(std::optional<std::uint32_t> code) const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceCall> result;
    for (const DeviceCall& c : calls_) {
        if (c.kind == CallKind::Control && (!code || c.code == *code))
            result.push_back(c);
    }
    return result;
}

std::vector<DeviceCall> RecordingDeviceIo::callsOf(CallKind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<DeviceCall> result;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result),
                 [kind](const DeviceCall& c) { return c.kind == kind; });
    return result;
}

std::vector<DeviceCall> RecordingDeviceIo::opens() const {
    return callsOf(CallKind::Open);
}

std::vector<DeviceCall> RecordingDeviceIo::claims() const {
    return callsOf(CallKind::OpenClaim);
}

std::size_t RecordingDeviceIo::openHandleCount() const {
    std::lock_guard lock(mutex_);
    return openHandles_.size();
}

// Open handles, faults and handlers stay, so later controls on an open handle are still logged
// with its path.
void RecordingDeviceIo::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace kov::test
