#pragma once
// A DeviceIo that passes every request on to another until the machine is lost (as when its
// daemon went away): from then on every request fails and lostReason() says so. The base of
// the tests' gates, which decide in control() at which request the machine goes.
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
    void close(DeviceHandle handle) override { inner_.close(handle); }

protected:
    DeviceIo& inner() { return inner_; }

private:
    DeviceIo& inner_;
    std::atomic<bool> lost_{false};
};

} // namespace kov::test
