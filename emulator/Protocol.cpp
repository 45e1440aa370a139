#include "emulator/Protocol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kov::emu::wire {

void putU8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool Reader::u8(std::uint8_t& v) {
    if (remaining() < 1)
        return false;
    v = bytes_[pos_++];
    return true;
}
bool Reader::u32(std::uint32_t& v) {
    if (remaining() < 4)
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
}
bool Reader::u64(std::uint64_t& v) {
    if (remaining() < 8)
        return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return true;
}
bool Reader::bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n)
        return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
}

std::vector<std::uint8_t> beginFrame(std::uint8_t typeOrStatus) {
    std::vector<std::uint8_t> f(4, 0);
    f.push_back(typeOrStatus);
    return f;
}

void endFrame(std::vector<std::uint8_t>& frame) {
    const auto n = static_cast<std::uint32_t>(frame.size() - 4);
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::recv(fd, bytes.data() + done, bytes.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readFrame(int fd, std::uint8_t& typeOrStatus, std::vector<std::uint8_t>& payload,
               std::uint32_t maxLength) {
    std::uint8_t header[kHeaderSize];
    if (!readAll(fd, header))
        return false;
    const std::uint32_t length = std::uint32_t{header[0]} | (std::uint32_t{header[1]} << 8) |
                                 (std::uint32_t{header[2]} << 16) |
                                 (std::uint32_t{header[3]} << 24);
    if (length < 1 || length > maxLength)
        return false;
    typeOrStatus = header[4];
    payload.resize(length - 1);
    return readAll(fd, payload);
}

int connectUnix(const std::string& path, std::string& error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = "no emulated machine answers on " + path + " (" + std::strerror(errno) +
                "); start it with: kovraid-emu serve DIR";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace kov::emu::wire
