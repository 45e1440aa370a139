#pragma once
// A DeviceIo that passes every call on to another: the test devices that watch or hold some
// requests derive from it and override control(). The one-call forms (controlOnce,
// controlSequence) stay the base class's, so that every request reaches control().
#include "platform/DeviceIo.h"

namespace kov::test {

class ForwardingDeviceIo : public DeviceIo {
public:
    explicit ForwardingDeviceIo(DeviceIo& inner) : inner_(inner) {}

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override {
        return inner_.queryDosDevice(name, target);
    }
    DeviceHandle open(std::string_view path, Access access) override {
        return inner_.open(path, access);
    }
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override {
        return inner_.openClaim(path, disks);
    }
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        return inner_.control(handle, code, in, out, bytesReturned, data);
    }
    void close(DeviceHandle handle) override { inner_.close(handle); }

private:
    DeviceIo& inner_;
};

} // namespace kov::test
