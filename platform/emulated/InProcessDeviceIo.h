#pragma once
// DeviceIo straight into an emulated machine in the same process: the transport of the tests.
// It behaves exactly like the socket transport (same driver code, same session rules) and
// never sleeps.
#include "emulator/Machine.h"
#include "platform/DeviceIo.h"

#include <memory>

namespace kov {

class InProcessDeviceIo : public DeviceIo {
public:
    // One driver session (its own handle table) on `machine`, which must outlive this object.
    explicit InProcessDeviceIo(emu::Machine& machine);
    ~InProcessDeviceIo() override;

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override;
    DeviceHandle open(std::string_view path, Access access) override;
    ClaimedOpen openClaim(std::string_view path, std::span<const DiskPosition> disks) override;
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data = {}) override;
    void close(DeviceHandle handle) override;

    // Handles this session holds open right now (tests check that nothing leaks).
    std::size_t openHandleCount() const;

private:
    std::unique_ptr<emu::Session> session_;
};

} // namespace kov
