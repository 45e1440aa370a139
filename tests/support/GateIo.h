#pragma once
// The gate between an engine test's program and its machine.
#include "platform/driver/Endian.h"
#include "platform/driver/ScsiIoctl.h"
#include "tests/support/LosableIo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace kov::test {

// Passes everything through; can hold the first sector transfer that matches (vendor opcode
// 0x60 read / 0x61 write, port, LBA) until a condition holds, can lose the machine at such a
// transfer (it and every request after it fail, as when the daemon went away), and counts the
// sectors written.
class GateIo final : public LosableIo {
public:
    explicit GateIo(DeviceIo& inner) : LosableIo(inner) {}

    // Set before the worker starts.
    void holdAt(std::uint8_t opcode, int port, std::uint32_t lba, std::function<bool()> until) {
        holdOpcode_ = opcode;
        holdPort_ = port;
        holdLba_ = lba;
        releaseWhen_ = std::move(until);
    }
    bool held() const { return reached_; }
    std::uint64_t writtenSectors() const { return written_; }
    // Set before the worker starts.
    void loseAt(std::uint8_t opcode, int port, std::uint32_t lba) {
        loseOpcode_ = opcode;
        losePort_ = port;
        loseLba_ = lba;
    }

    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        const bool transfer = code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() >= 40;
        const std::uint8_t opcode = transfer ? in[28] : 0;
        if (transfer && opcode == loseOpcode_ && in[34] == losePort_ &&
            loadBe32(in.data() + 30) == loseLba_)
            loseNow();
        if (isLost())
            return false;
        if (transfer && releaseWhen_ && !reached_ && opcode == holdOpcode_ && in[34] == holdPort_ &&
            loadBe32(in.data() + 30) == holdLba_) {
            reached_ = true;
            while (!releaseWhen_())
                std::this_thread::yield();
        }
        const bool ok = inner().control(handle, code, in, out, bytesReturned, data);
        if (transfer && ok && opcode == 0x61)
            written_ += data.size() / 512;
        return ok;
    }

private:
    std::uint8_t loseOpcode_ = 0;
    int losePort_ = -1;
    std::uint32_t loseLba_ = 0;
    std::uint8_t holdOpcode_ = 0;
    int holdPort_ = -1;
    std::uint32_t holdLba_ = 0;
    std::function<bool()> releaseWhen_;
    std::atomic<bool> reached_{false};
    std::atomic<std::uint64_t> written_{0};
};

} // namespace kov::test
