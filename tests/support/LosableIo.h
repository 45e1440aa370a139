#pragma once
// A DeviceIo that passes every request on to another until the machine is lost (as when its
// daemon went away): from then on every request fails and lostReason() says so. The base of
// the tests' devices that watch or hold some requests: they override control(), and decide
// there at which request, if any, the machine goes. The one-call forms (controlOnce,
// controlSequence) stay the base class's, so that every request reaches control().
#include "platform/DeviceIo.h"

#include <atomic>
#include <string>

namespace kov::test {

class LosableIo : public DeviceIo {
public:
    static constexpr const char* kLost = "the machine closed the connection";

    explicit LosableIo(DeviceIo& inner) : inner_(inner) {}

    void loseNow() { lost_ = true; }
    bool isLost() const { return lost_; }

    std::string lostReason() const override { return lost_ ? kLost : ""; }
    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override {
        return !lost_ && inner_.queryDosDevice(name, target);
    }
    DeviceHandle open(std::string_view path, Access access) override {
        return lost_ ? kInvalidHandle : inner_.open(path, access);
    }
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override {
        if (lost_)
            return {kInvalidHandle, ClaimRefusal::OpenFailed, {}};
        return inner_.openClaim(path, disks);
    }
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        return !lost_ && inner_.control(handle, code, in, out, bytesReturned, data);
    }
    void close(DeviceHandle handle) override { inner_.close(handle); }

protected:
    DeviceIo& inner() { return inner_; }

private:
    DeviceIo& inner_;
    std::atomic<bool> lost_{false};
};

} // namespace kov::test
