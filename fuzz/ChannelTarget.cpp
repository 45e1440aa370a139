// The request channel in the shared region: a client that shares its region with the daemon
// (the real server serving the "mixed" machine) and then puts whatever it likes there.
//
// Input: records, each u8 kind then
//   kind bit 0 clear: u16 the length the client claims, u16 n and n request bytes (type, then
//                     the payload), published as the next request and waited for;
//   kind bit 0 set:   u16 offset and u16 n, then n bytes written into the pass-through data
//                     area at that offset (what a SharedIn transfer carries).
// The client keeps the daemon's protocol: it rings the doorbell when it finds the daemon
// asleep and sleeps on the socket itself after a short poll. Checked beyond "no crash": every
// request is answered (or its connection ended), never left hanging.
#include "emulator/Protocol.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzMachine.h"

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace kov::emu::wire;

// Waits for the reply to `seq`; false when the daemon ended the connection instead.
bool awaitReply(FrameReader& reader, Channel& ch, std::uint32_t seq) {
    const auto answered = [&] {
        return ch.reply.load() == seq;
    };
    while (!pollFor(answered, std::chrono::microseconds(100))) {
        ch.clientAsleep.store(1);
        if (answered()) {
            ch.clientAsleep.store(0);
            return true;
        }
        std::uint8_t bell = 0;
        std::span<std::uint8_t> ignored;
        const bool rung = reader.next(bell, ignored, [](std::uint8_t) { return kMaxFrame; });
        ch.clientAsleep.store(0);
        if (!rung)
            return answered(); // the last reply may come with the end of the connection
        kov::fuzz::check(bell == kDoorbell, "the daemon sent a frame that is not the doorbell");
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    fuzz::FuzzInput in(data, size);
    const auto& socket = fuzz::servedSocket("mixed");
    emu::Machine& machine = fuzz::processMachine("mixed");
    std::string error;
    const int fd = connectUnix(socket.string(), error);
    fuzz::check(fd >= 0, "the daemon does not answer");
    FrameReader reader(fd);
    int memoryFd = -1;
    auto region = SharedBuffer::create(memoryFd);
    fuzz::check(region != nullptr, "no shared region");
    std::vector<std::uint8_t> sizeBytes;
    putU32(sizeBytes, kSharedBufferSize);
    const bool offered =
        sendFrame(fd, static_cast<std::uint8_t>(Type::ShareBuffer), {sizeBytes}, memoryFd);
    ::close(memoryFd);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    fuzz::check(offered && reader.next(status, reply, [](std::uint8_t) { return kMaxFrame; }) &&
                    status == static_cast<std::uint8_t>(Status::Ok),
                "the daemon refused a proper region");

    Channel& ch = region->channel();
    std::uint32_t seq = 0;
    bool open = true;
    while (open && !in.empty()) {
        const std::uint8_t kind = in.u8();
        if (kind & 1) {
            const std::size_t offset = in.u16();
            const std::size_t n = in.u16();
            const auto area = region->data();
            const std::size_t at = std::min<std::size_t>(offset, area.size());
            in.fill(area.subspan(at, std::min(n, area.size() - at)));
            continue;
        }
        const std::uint32_t claimed = in.u16();
        const std::size_t n = std::min<std::size_t>(in.u16(), kChannelFrameMax);
        in.fill(std::span(ch.requestBytes).first(n));
        ch.requestLength.store(claimed);
        ch.request.store(++seq);
        if (ch.daemonAsleep.load() && !sendFrame(fd, kDoorbell, {}))
            break;
        open = awaitReply(reader, ch, seq);
    }
    // Let the daemon see the end of the connection and finish with it.
    ::shutdown(fd, SHUT_WR);
    std::uint8_t type = 0;
    std::span<std::uint8_t> ignored;
    while (reader.next(type, ignored, [](std::uint8_t) { return kMaxFrame; })) {
    }
    ::close(fd);
    machine.clearDiskFaults();
    machine.clearRequestFaults();
    return 0;
}
