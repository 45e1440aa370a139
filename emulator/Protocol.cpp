/*
 * Moves frames over a stream socket and sets up the memory both sides share. A frame is a 4-byte
 * little-endian length, a type or status byte and the payload, and the length counts the type byte
 * but not itself. sendFrame gathers the parts and may attach a descriptor; FrameReader buffers
 * input until a frame is whole and keeps a received descriptor for takeFd. The put functions and
 * Reader handle payload fields in the same byte order. Limits set by boundWaits show up as errors
 * that waitRanOut recognises.
 */
#include "emulator/Protocol.h"

#include "emulator/MachineStart.h"
#include "platform/MachineWaits.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace kov::emu::wire {

void putU8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Lowest byte first on any host: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool Reader::u8(std::uint8_t& v) {
    // Like the other reads of this class, tests the length first: on a short payload the position
    // and the output stay as they were.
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
    // Widened before the shift: a byte would be promoted to int, where shifts of 32 and more are
    // undefined.
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 8;
    return true;
}
bool Reader::bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (remaining() < n)
        return false;
    // A view, not a copy: it lasts only as long as the bytes the Reader was given.
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // Part of the data may be out already, so after false the stream need not stand at a frame
        // boundary.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendFrame(int fd, std::uint8_t typeOrStatus,
               std::initializer_list<std::span<const std::uint8_t>> parts, int passFd) {
    // Starts at 1 for the type byte: 10 payload bytes give a length of 11 and 15 bytes on the
    // wire.
    std::size_t total = 1;
    for (const auto& p : parts)
        total += p.size();
    std::array<std::uint8_t, kHeaderSize> header{};
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(total >> (8 * i));
    header[4] = typeOrStatus;

    // The header takes one entry, which leaves seven for parts that are not empty.
    std::array<iovec, 8> iov{};
    std::size_t count = 0;
    iov[count++] = {header.data(), header.size()};
    for (const auto& p : parts) {
        if (p.empty())
            continue;
        if (count == iov.size())
            return false; // more parts than any frame of the protocol has
        iov[count++] = {const_cast<std::uint8_t*>(p.data()), p.size()};
    }
    iovec* cur = iov.data();
    std::size_t left = count;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    while (left > 0) {
        // Built anew on each pass, so a resumed send carries no control data from the pass before.
        msghdr msg{};
        msg.msg_iov = cur;
        msg.msg_iovlen = left;
        if (passFd >= 0) { // only with the first bytes of the frame
            msg.msg_control = control.data();
            msg.msg_controllen = control.size();
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
        }
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // The descriptor left with the bytes just sent; attaching it again would give the peer a
        // second copy. An interrupted call does not get here and still attaches it.
        passFd = -1;
        // Skip what went out; a partial send resumes inside the current part.
        while (left > 0 && static_cast<std::size_t>(n) >= cur->iov_len) {
            n -= static_cast<ssize_t>(cur->iov_len);
            ++cur;
            --left;
        }
        if (left > 0) {
            // With a 5-byte header and a 100-byte part, n = 45 skips the header and resumes the
            // part at byte 40 with 60 left.
            cur->iov_base = static_cast<std::uint8_t*>(cur->iov_base) + n;
            cur->iov_len -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Makes `need` bytes available from start_ on. It may receive more, which wait for the next frame;
// false means the peer closed, the wait ran out or the call failed.
bool FrameReader::fill(std::size_t need) {
    if (end_ - start_ >= need)
        return true;
    // Asks where the frame would end, not just how long it is: with 262144 bytes of capacity,
    // 20000 bytes from 250000 on do not fit until the unread ones move to the front.
    if (start_ + need > capacity_) {
        // Move the unread bytes to the front, into a larger buffer when the frame does not fit.
        // A new buffer is not zeroed: only bytes recvmsg wrote are ever read, and zeroing 256 KiB
        // on every connection was most of what a short connection cost.
        const std::size_t unread = end_ - start_;
        if (need > capacity_) {
            const std::size_t capacity = std::max(need, std::size_t{256} * 1024);
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            std::copy_n(buf_.get() + start_, unread, larger.get());
            buf_ = std::move(larger);
            capacity_ = capacity;
        } else {
            std::copy_n(buf_.get() + start_, unread, buf_.get());
        }
        start_ = 0;
        end_ = unread;
    }
    while (end_ - start_ < need) {
        // Offers all the free space, so one call can bring in several small frames.
        iovec iov{buf_.get() + end_, capacity_ - end_};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        // The flag sets close-on-exec as the descriptors arrive, leaving no moment in which a
        // started program could inherit them.
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        // Describes the latest receive only. A closed connection gives 0 and is not a timeout.
        timedOut_ = n < 0 && waitRanOut(errno);
        // Keep the last descriptor passed; close any other, so a peer cannot leak them here.
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // cmsg_len includes the message header, which CMSG_LEN(0) takes off: 4 bytes beyond it
            // are one descriptor.
            const std::size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < fds; ++i) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                if (receivedFd_ >= 0)
                    ::close(receivedFd_);
                receivedFd_ = received;
            }
        }
        if (n <= 0)
            return false;
        end_ += static_cast<std::size_t>(n);
    }
    return true;
}

FrameReader::~FrameReader() {
    if (receivedFd_ >= 0)
        ::close(receivedFd_);
}

int FrameReader::takeFd() {
    // Ownership passes to the caller, who must close it. Another call gives -1 until a new
    // descriptor arrives.
    return std::exchange(receivedFd_, -1);
}

bool FrameReader::next(std::uint8_t& typeOrStatus, std::span<std::uint8_t>& payload,
                       const std::function<std::uint32_t(std::uint8_t)>& limitFor) {
    // Nothing is consumed until the frame is complete, so after a timeout halfway a later call
    // starts from the same header.
    if (!fill(kHeaderSize))
        return false;
    const std::uint8_t* h = buf_.get() + start_;
    const std::uint32_t length = std::uint32_t{h[0]} | (std::uint32_t{h[1]} << 8) |
                                 (std::uint32_t{h[2]} << 16) | (std::uint32_t{h[3]} << 24);
    typeOrStatus = h[4];
    // Checked before the buffer grows, so a peer cannot demand more memory than limitFor grants
    // the type. Length 0 lacks the type byte and would wrap in length - 1 below.
    if (length < 1 || length > limitFor(typeOrStatus))
        return false;
    if (!fill(4 + std::size_t{length}))
        return false;
    // Computed anew from buf_, as the second fill may have moved the bytes and left h dangling.
    // The next call may move them again, which ends the life of this span.
    payload = std::span(buf_.get() + start_ + kHeaderSize, length - 1);
    start_ += 4 + std::size_t{length};
    return true;
}

std::unique_ptr<SharedBuffer> SharedBuffer::create(int& fd) {
    // On success the descriptor stays open and is the caller's to pass on and close; on failure it
    // is -1.
    fd = ::memfd_create("kovraid-transfer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    // The size comes first because F_SEAL_GROW would forbid it afterwards. F_SEAL_SEAL then fixes
    // the set of seals.
    if (::ftruncate(fd, kSharedBufferSize) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        fd = -1;
        return nullptr;
    }
    // Goes through the same checks as a region received from a peer. map() builds no Channel, so
    // mapping an existing region leaves its state alone.
    auto mapped = map(fd);
    if (!mapped) {
        ::close(fd);
        fd = -1;
        return nullptr;
    }
    new (&mapped->channel()) Channel{}; // the file starts zeroed; this makes the objects live
    return mapped;
}

std::unique_ptr<SharedBuffer> SharedBuffer::map(int fd) {
    // The region must be sealed against shrinking: a peer that truncated it under the mapping
    // would turn the daemon's next access into a bus error.
    struct stat st {};
    // Gives -1 for a file without seal support. That must be tested by itself, since -1 has all
    // bits set and would pass the F_SEAL_SHRINK test.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(kSharedBufferSize) || seals < 0 ||
        !(seals & F_SEAL_SHRINK))
        return nullptr;
    void* base = ::mmap(nullptr, kSharedBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SharedBuffer>(new SharedBuffer(static_cast<std::uint8_t*>(base)));
}

SharedBuffer::~SharedBuffer() {
    ::munmap(base_, kSharedBufferSize);
}

bool pollFor(const std::function<bool()>& ready, std::chrono::nanoseconds spin) {
    const auto until = std::chrono::steady_clock::now() + spin;
    for (;;) {
        // The clock is read once per 64 tests, so the time can be overrun slightly, and a spin of
        // 0 still tests up to 65 times.
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        // One last test catches an answer that came while the clock was read.
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

std::optional<std::string> refusalReason(std::uint8_t status,
                                         std::span<const std::uint8_t> payload) {
    if (status != static_cast<std::uint8_t>(Status::Refused))
        return std::nullopt;
    // The payload is the text itself, without a terminator. An empty one gives an empty string,
    // which still counts as a refusal.
    return std::string(payload.begin(), payload.end());
}

bool waitRanOut(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool boundWaits(int fd, std::chrono::milliseconds bound) {
    timeval limit{};
    // 1500 ms become 1 s and 500000 µs. A bound of 0 means no limit to the kernel, and the limit
    // holds for each call, not for a whole frame.
    limit.tv_sec = static_cast<time_t>(bound.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((bound.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

int connectUnix(const std::string& path, std::string& error, std::chrono::milliseconds bound) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminator copied below needs the last byte.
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
    // Set before connect, since the send timeout also limits how long connect waits for a full
    // queue.
    if (bound.count() > 0 && !boundWaits(fd, bound)) {
        error = std::string("setsockopt: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved at once, as the calls that build the message may change errno.
        const int cause = errno;
        if (waitRanOut(cause))
            error = "the emulated machine on " + path + " does not answer: it took no connection " +
                    "within " + describeBound(bound);
        else if (cause == EACCES || cause == EPERM)
            error = "permission denied on " + path +
                    ": the machine belongs to another user (its folder and socket are "
                    "private to their owner)";
        else if (cause == ENOENT || cause == ECONNREFUSED)
            error = "no emulated machine answers on " + path + " (" + std::strerror(cause) + "); " +
                    machineStartHint(std::filesystem::path(path).parent_path());
        else
            error =
                "cannot connect to the emulated machine on " + path + ": " + std::strerror(cause);
        ::close(fd);
        return -1;
    }
    // The caller must close it. A bound stays in force for later sends and receives.
    return fd;
}

} // namespace kov::emu::wire
