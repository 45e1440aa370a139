// The daemon's socket: whatever bytes a client sends, as frames, to the real server serving
// the "mixed" machine (two controllers, a port multiplier, an optical drive, adapters of other
// kinds). The connection is then closed for writing and the replies read until the daemon
// closes its end, so each input is served to its end before the next one.
//
// Input: the bytes sent, as they are (frames: u32 length, type, payload; see the emulator's
// README). Faults injected by one input's commands are cleared before the next.
#include "emulator/Protocol.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kov;
    const auto& socket = fuzz::servedSocket("mixed");
    emu::Machine& machine = fuzz::processMachine("mixed");
    std::string error;
    const int fd = emu::wire::connectUnix(socket.string(), error);
    fuzz::check(fd >= 0, "the daemon does not answer");

    // Send and drain at once, so neither side can block the other on a full socket.
    std::size_t sent = 0;
    bool writing = true;
    if (size == 0) {
        ::shutdown(fd, SHUT_WR);
        writing = false;
    }
    std::array<std::uint8_t, 65536> sink; // replies are read and dropped: no need to clear it
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (writing && (p.revents & POLLOUT)) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                sent = size; // the daemon ended the connection early
            if (sent == size) {
                ::shutdown(fd, SHUT_WR);
                writing = false;
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
        }
    }
    ::close(fd);
    machine.clearDiskFaults();
    machine.clearRequestFaults();
    return 0;
}
