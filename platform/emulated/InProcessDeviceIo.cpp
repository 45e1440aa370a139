#include "platform/emulated/InProcessDeviceIo.h"

namespace kov {

InProcessDeviceIo::InProcessDeviceIo(emu::Machine& machine) : session_(machine.openSession()) {}
InProcessDeviceIo::~InProcessDeviceIo() = default;

bool InProcessDeviceIo::queryDosDevice(std::string_view name, std::array<char, 64>& target) {
    return session_->queryDosDevice(name, target);
}

DeviceHandle InProcessDeviceIo::open(std::string_view path, Access access) {
    return session_->open(path, access);
}

ClaimedOpen InProcessDeviceIo::openClaim(std::string_view path,
                                         std::span<const DiskPosition> disks) {
    return session_->openClaim(path, disks);
}

bool InProcessDeviceIo::control(DeviceHandle handle, std::uint32_t code,
                                std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    return session_->control(handle, code, in, out, bytesReturned, data);
}

void InProcessDeviceIo::close(DeviceHandle handle) {
    session_->close(handle);
}

std::size_t InProcessDeviceIo::openHandleCount() const {
    return session_->openHandleCount();
}

} // namespace kov
