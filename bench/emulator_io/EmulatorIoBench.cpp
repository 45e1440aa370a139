// 64 KiB vendor reads and writes through the socket transport, the physical drive opened and
// closed with every transfer in one call as the library does, the data in a buffer the transport
// lends as the copy engines' is, against dd bs=64K on the same image.
#include "bench/common/Dd.h"
#include "bench/common/Report.h"
#include "bench/common/ServedMachine.h"
#include "bench/common/WallTime.h"
#include "platform/driver/KovMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kChunk = 65536;
constexpr std::uint32_t kChunks = 16384; // 1 GiB each way

bool transfer(DeviceIo& io, bool read, std::uint32_t lba, std::span<std::uint8_t> data) {
    ScsiPassThroughDirect s;
    s.length = 44;
    s.cdbLength = 12;
    s.senseInfoLength = 24;
    s.dataIn = read ? 1 : 0;
    s.dataTransferLength = static_cast<std::uint32_t>(data.size());
    s.cdb[7] = static_cast<std::uint8_t>(data.size() >> 8);
    s.timeOutValue = 2;
    s.senseInfoOffset = 48;
    s.cdb[0] = read ? kVendorRead : kVendorWrite;
    s.cdb[1] = 2;
    storeBe32(&s.cdb[2], lba);
    std::array<std::uint8_t, 80> block{};
    writeRecord(std::span(block), 0, s);
    std::uint32_t returned = 0;
    return io.controlOnce("\\\\.\\PhysicalDrive0", Access::ReadWrite,
                          IOCTL_SCSI_PASS_THROUGH_DIRECT, block, block, returned, data) &&
           block[2] == 0;
}

double runDd(const std::string& operands) {
    return bench::runDd(operands, kChunks);
}

} // namespace

int main() {
    emu::MachineConfig config;
    emu::ControllerConfig c;
    c.slot = 0;
    c.family = 2;
    c.ports.resize(4);
    emu::DiskConfig d;
    d.image = "bench.img";
    d.sectors = std::uint64_t{kChunks} * (kChunk / 512) + 2048;
    c.ports[0].disk = d;
    config.controllers.push_back(c);
    std::string error;
    ServedMachine served;
    if (!served.open("kov-bench", config, error) || !served.connect(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    DeviceIo* io = served.io.get();

    TransferBuffer lent = io->lendTransferBuffer(kChunk);
    std::vector<std::uint8_t> own;
    if (!lent)
        own.resize(kChunk);
    const std::span<std::uint8_t> data = lent ? lent.bytes() : std::span<std::uint8_t>(own);
    std::mt19937_64 rng(1);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    const std::string random = served.file("random.bin");
    {
        std::ofstream out(random, std::ios::binary);
        for (std::uint32_t i = 0; i < kChunks; ++i)
            out.write(reinterpret_cast<const char*>(data.data()), kChunk);
    }
    const std::string image = served.file("bench.img");
    const double mb = kChunks * (kChunk / 1048576.0);

    // Warm both paths once so that neither pays for first-touch allocation alone.
    runDd("if=" + random + " of=" + image + " conv=notrunc");
    // What one request costs without data: the floor under every transfer.
    {
        auto t0 = WallClock::now();
        for (int i = 0; i < 5000; ++i) {
            auto h = io->open("\\\\.\\PhysicalDrive0", Access::ReadWrite);
            io->close(h);
        }
        std::printf("open + close:        %6.2f us\n", seconds(t0) / 5000 * 1e6);
        t0 = WallClock::now();
        for (std::uint32_t i = 0; i < 5000; ++i)
            transfer(*io, true, 0, data.first(512));
        std::printf("512-byte transfer:   %6.2f us\n", seconds(t0) / 5000 * 1e6);
    }
    // Best of several rounds, the two sides interleaved, so that a moment of load on the
    // machine does not decide the figure.
    constexpr int kRounds = 3;
    bool ok = true;
    double ourWrite = 1e9, ourRead = 1e9, ddWrite = 1e9, ddRead = 1e9;
    for (int round = 0; ok && round < kRounds; ++round) {
        auto t = WallClock::now();
        for (std::uint32_t i = 0; ok && i < kChunks; ++i)
            ok = transfer(*io, false, i * (kChunk / 512), data);
        ourWrite = std::min(ourWrite, seconds(t));
        t = WallClock::now();
        for (std::uint32_t i = 0; ok && i < kChunks; ++i)
            ok = transfer(*io, true, i * (kChunk / 512), data);
        ourRead = std::min(ourRead, seconds(t));
        const double w = runDd("if=" + random + " of=" + image + " conv=notrunc");
        const double r = runDd("if=" + image + " of=/dev/null");
        if (w < 0 || r < 0)
            ok = false;
        ddWrite = std::min(ddWrite, w);
        ddRead = std::min(ddRead, r);
    }

    if (!ok) {
        std::fprintf(stderr, "transfer failed\n");
        return 1;
    }
    std::printf("emulator write: %8.1f MB/s   dd: %8.1f MB/s\n", mb / ourWrite, mb / ddWrite);
    std::printf("emulator read:  %8.1f MB/s   dd: %8.1f MB/s\n", mb / ourRead, mb / ddRead);
    printEngine("emulator I/O, write then read", 2 * mb, ourWrite + ourRead, ddWrite + ddRead);
    return 0;
}
