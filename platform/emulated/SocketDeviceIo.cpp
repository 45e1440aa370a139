#include "platform/emulated/SocketDeviceIo.h"

#include "emulator/Protocol.h"
#include "platform/driver/ScsiIoctl.h"

#include <algorithm>
#include <unistd.h>

namespace kov {

using namespace emu::wire;

SocketDeviceIo::~SocketDeviceIo() {
    ::close(fd_);
}

bool SocketDeviceIo::exchange(std::vector<std::uint8_t>& frame, std::uint8_t& status,
                              std::vector<std::uint8_t>& reply, std::uint32_t maxReply) {
    if (broken_)
        return false;
    endFrame(frame);
    if (!writeAll(fd_, frame) || !readFrame(fd_, status, reply, maxReply)) {
        broken_ = true; // a daemon that went away answers nothing any more
        return false;
    }
    return true;
}

bool SocketDeviceIo::queryDosDevice(std::string_view name, std::array<char, 64>& target) {
    if (name.size() > 64)
        return false;
    std::lock_guard lock(mutex_);
    frame_ = beginFrame(static_cast<std::uint8_t>(Type::QueryDosDevice));
    putBytes(frame_, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    std::uint8_t status = 0;
    if (!exchange(frame_, status, reply_, kMaxFrame) || status != 0 || reply_.size() != 64)
        return false;
    std::copy(reply_.begin(), reply_.end(), reinterpret_cast<std::uint8_t*>(target.data()));
    return true;
}

DeviceHandle SocketDeviceIo::open(std::string_view path, Access access) {
    if (path.size() > kMaxName)
        return kInvalidHandle;
    std::lock_guard lock(mutex_);
    frame_ = beginFrame(static_cast<std::uint8_t>(Type::Open));
    putU8(frame_, access == Access::ReadWrite ? 1 : 0);
    putBytes(frame_, std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
    std::uint8_t status = 0;
    if (!exchange(frame_, status, reply_, kMaxFrame) || status != 0)
        return kInvalidHandle;
    Reader r(reply_);
    std::uint64_t h = 0;
    if (!r.u64(h))
        return kInvalidHandle;
    return static_cast<DeviceHandle>(h);
}

bool SocketDeviceIo::control(DeviceHandle handle, std::uint32_t code,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    bytesReturned = 0;
    if (in.size() > kMaxBuffer || out.size() > kMaxBuffer || data.size() > kMaxData)
        return false;
    // A vendor read fills the data buffer; it need not travel to the daemon.
    const bool readsData = code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() > 8 && in[8] == 1;
    const bool sendData = !data.empty() && !readsData;
    std::lock_guard lock(mutex_);
    frame_ = beginFrame(static_cast<std::uint8_t>(Type::Control));
    putU64(frame_, handle);
    putU32(frame_, code);
    putU32(frame_, static_cast<std::uint32_t>(in.size()));
    putU32(frame_, static_cast<std::uint32_t>(out.size()));
    putU32(frame_, static_cast<std::uint32_t>(data.size()));
    putU8(frame_, sendData ? 1 : 0);
    putBytes(frame_, in);
    if (sendData)
        putBytes(frame_, data);
    std::uint8_t status = 0;
    if (!exchange(frame_, status, reply_, kMaxFrame))
        return false;
    Reader r(reply_);
    std::uint32_t returned = 0;
    std::uint8_t hasData = 0;
    std::span<const std::uint8_t> outBytes, dataBytes;
    if (!r.u32(returned) || returned > out.size() || !r.bytes(returned, outBytes) ||
        !r.u8(hasData) || (hasData && !r.bytes(data.size(), dataBytes)))
        return false;
    std::copy(outBytes.begin(), outBytes.end(), out.begin());
    if (hasData)
        std::copy(dataBytes.begin(), dataBytes.end(), data.begin());
    bytesReturned = returned;
    return status == 0;
}

void SocketDeviceIo::close(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    if (broken_)
        return;
    // No reply: the daemon handles frames in order, so the next request sees it closed.
    frame_ = beginFrame(static_cast<std::uint8_t>(Type::Close));
    putU64(frame_, handle);
    endFrame(frame_);
    if (!writeAll(fd_, frame_))
        broken_ = true;
}

bool SocketDeviceIo::command(const std::string& request, std::string& reply) {
    std::lock_guard lock(mutex_);
    frame_ = beginFrame(static_cast<std::uint8_t>(Type::Command));
    putBytes(frame_,
             std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size()));
    std::uint8_t status = 0;
    if (!exchange(frame_, status, reply_, kMaxCommandFrame) || status != 0)
        return false;
    reply.assign(reply_.begin(), reply_.end());
    return true;
}

} // namespace kov
