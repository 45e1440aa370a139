#include "emulator/Server.h"

#include "emulator/EventStream.h"
#include "emulator/OsServices.h"
#include "emulator/PollBudget.h"
#include "emulator/Protocol.h"
#include "emulator/Verbs.h"
#include "platform/DeviceIo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kov::emu {
namespace {

using namespace wire;

// What the daemon keeps for one client connection.
struct ClientLink {
    int fd;
    Machine& machine;
    OsServices* services; // nullptr: only the machine's verbs, and no subscriptions
    Session& session;
    FrameReader& reader;
    std::unique_ptr<SharedBuffer> shared; // pass-through data and requests, once sent one
    bool viaChannel = false;              // the request being handled came through the channel
    PollBudget poll;                      // how long to poll the channel for the next request
    std::chrono::steady_clock::time_point answeredAt; // when the last request was answered

    // Every answer to a request goes through here: sent the way the request came.
    bool reply(Status status, std::initializer_list<std::span<const std::uint8_t>> parts) {
        if (!viaChannel)
            return sendFrame(fd, static_cast<std::uint8_t>(status), parts);
        Channel& ch = shared->channel();
        std::size_t n = 1;
        for (const auto& part : parts)
            n += part.size();
        if (n > kChannelFrameMax) { // only an inline data reply can be this large
            ch.replyBytes[0] = static_cast<std::uint8_t>(Status::Malformed);
            ch.replyLength.store(1);
            return true;
        }
        ch.replyBytes[0] = static_cast<std::uint8_t>(status);
        std::size_t at = 1;
        for (const auto& part : parts) {
            std::copy(part.begin(), part.end(), ch.replyBytes.begin() + static_cast<long>(at));
            at += part.size();
        }
        ch.replyLength.store(static_cast<std::uint32_t>(n));
        return true;
    }
};

// A Control's payload after its handle, checked.
struct ControlRequest {
    std::uint32_t code = 0;
    std::uint32_t outLength = 0;
    DataMode mode = DataMode::None;
    std::span<const std::uint8_t> in;
    std::span<std::uint8_t> data; // where the driver reads or fills the pass-through data
};

// Takes a Control's payload (after its handle) from `in`, which must hold nothing more; false
// when it is malformed. Inline data lies at the end of `payload`.
bool parseControl(ClientLink& client, Reader& in, std::span<std::uint8_t> payload,
                  ControlRequest& request) {
    std::uint32_t inLen = 0, dataLen = 0, offset = 0;
    std::uint8_t mode = 0;
    std::span<const std::uint8_t> dataBytes;
    if (!in.u32(request.code) || !in.u32(inLen) || !in.u32(request.outLength) || !in.u32(dataLen) ||
        !in.u8(mode) || inLen > kMaxBuffer || request.outLength > kMaxBuffer ||
        dataLen > kMaxData || mode > static_cast<std::uint8_t>(DataMode::SharedScratch))
        return false;
    request.mode = static_cast<DataMode>(mode);
    const bool inShared = inSharedRegion(request.mode);
    if ((inShared && (!client.shared || !in.u32(offset) || offset > kDataRegionSize ||
                      dataLen > kDataRegionSize - offset)) ||
        !in.bytes(inLen, request.in) ||
        (request.mode == DataMode::Inline && !in.bytes(dataLen, dataBytes)) || in.remaining() != 0)
        return false;
    if (inShared) {
        request.data = client.shared->data().subspan(offset, dataLen);
    } else if (request.mode == DataMode::Inline) {
        request.data = payload.subspan(payload.size() - dataLen, dataLen);
    } else {
        thread_local std::vector<std::uint8_t> readBuffer;
        readBuffer.resize(dataLen); // filled by the driver; sent back only on success
        request.data = readBuffer;
    }
    return true;
}

// What the driver made of a control.
struct ControlOutcome {
    bool ok = false;
    std::array<std::uint8_t, 4> returned{}; // little-endian
    std::span<const std::uint8_t> out;      // the bytes returned
    std::array<std::uint8_t, 1> mode{};     // where its data went back (DataMode)
    std::span<const std::uint8_t> data;     // inline data to send back
};

// The bytes a control returned, of its output `out`.
void setReturned(ControlOutcome& o, std::uint32_t returned, std::span<const std::uint8_t> out) {
    for (std::size_t i = 0; i < 4; ++i)
        o.returned[i] = static_cast<std::uint8_t>(returned >> (8 * i));
    o.out = out.first(std::min<std::size_t>(returned, out.size()));
}

ControlOutcome runControl(ClientLink& client, DeviceHandle handle, const ControlRequest& request) {
    thread_local std::vector<std::uint8_t> out;
    out.assign(request.outLength, 0);
    ControlOutcome o;
    std::uint32_t returned = 0;
    o.ok = client.session.control(handle, request.code, request.in, out, returned, request.data);
    setReturned(o, returned, out);
    // The driver's data goes back where the client will look for it, only on success.
    DataMode reply = DataMode::None;
    if (o.ok && !request.data.empty() && request.mode == DataMode::None)
        reply = DataMode::Inline;
    if (o.ok && !request.data.empty() &&
        (request.mode == DataMode::SharedOut || request.mode == DataMode::SharedScratch))
        reply = DataMode::SharedOut;
    o.mode[0] = static_cast<std::uint8_t>(reply);
    if (reply == DataMode::Inline)
        o.data = request.data;
    return o;
}

// A Control's payload after its handle, run on `handle`: the request checked, the driver's
// control and the reply. False ends the connection.
bool control(ClientLink& client, DeviceHandle handle, Reader& in, std::span<std::uint8_t> payload) {
    ControlRequest request;
    if (!parseControl(client, in, payload, request)) {
        client.reply(Status::Malformed, {});
        return false;
    }
    const ControlOutcome o = runControl(client, handle, request);
    return client.reply(o.ok ? Status::Ok : Status::Failed, {o.returned, o.out, o.mode, o.data});
}

// One step of a ControlSequence: the path it opens (or the open handle it runs on), and its
// control.
struct SequenceStep {
    Access access = Access::Read;
    std::string_view path;
    DeviceHandle held = kInvalidHandle;
    ControlRequest request;
};

// Reads into a slot the client will not look at, each followed by the write of that slot: the
// driver may move the data from disk to disk instead of through the slot. How many leading
// pairs of `steps` it moved, with their answers in `outcomes`; 0, and the steps run as they are.
std::size_t copiedThrough(ClientLink& client, std::span<const SequenceStep> steps,
                          std::span<ControlOutcome> outcomes) {
    thread_local std::array<std::vector<std::uint8_t>, kMaxSequence> out;
    std::array<PassThroughCall, kMaxSequence> calls;
    std::size_t used = 0;
    for (; used + 1 < steps.size(); used += 2) {
        const ControlRequest& r = steps[used].request;
        const ControlRequest& w = steps[used + 1].request;
        if (r.mode != DataMode::SharedScratch || w.mode != DataMode::SharedIn ||
            r.data.data() != w.data.data() || r.data.size() != w.data.size())
            break;
        for (const std::size_t i : {used, used + 1}) {
            const ControlRequest& q = steps[i].request;
            out[i].assign(q.outLength, 0);
            calls[i] =
                PassThroughCall{steps[i].path, q.code, q.in, out[i], q.data, 0, steps[i].held};
        }
    }
    if (used == 0)
        return 0; // not a copy: the driver need not be asked
    const std::size_t pairs = client.session.copyPassThrough(std::span(calls).first(used));
    for (std::size_t i = 0; i < 2 * pairs; ++i) {
        outcomes[i] = ControlOutcome{};
        outcomes[i].ok = true;
        setReturned(outcomes[i], calls[i].bytesReturned, out[i]);
    }
    return pairs;
}

// The steps of a ControlSequence's payload, every one checked; false when it is malformed.
bool parseSequence(ClientLink& client, std::span<std::uint8_t> payload,
                   std::array<SequenceStep, kMaxSequence>& steps, std::uint8_t& count) {
    Reader in(payload);
    bool wellFormed = in.u8(count) && count >= 1 && count <= kMaxSequence;
    for (std::size_t i = 0; wellFormed && i < count; ++i) {
        std::uint32_t length = 0, pathLength = 0;
        std::uint8_t access = 0;
        std::span<const std::uint8_t> bytes, path;
        wellFormed = in.u32(length) && in.bytes(length, bytes);
        if (!wellFormed)
            break;
        // The step's bytes as the payload they came in. Its data, if any, lies in the shared
        // region: none travels in the frames either way.
        const auto stepPayload =
            payload.subspan(static_cast<std::size_t>(bytes.data() - payload.data()), length);
        Reader s(stepPayload);
        std::uint64_t held = kInvalidHandle;
        wellFormed =
            s.u8(access) &&
            (access == kOnHeldHandle ? s.u64(held) && held != kInvalidHandle
                                     : access <= 1 && s.u32(pathLength) && pathLength <= kMaxName &&
                                           s.bytes(pathLength, path)) &&
            parseControl(client, s, stepPayload, steps[i].request) &&
            (inSharedRegion(steps[i].request.mode) || steps[i].request.data.empty());
        steps[i].access = access == 1 ? Access::ReadWrite : Access::Read;
        steps[i].held = static_cast<DeviceHandle>(held);
        steps[i].path = std::string_view(reinterpret_cast<const char*>(path.data()), path.size());
    }
    return wellFormed && in.remaining() == 0;
}

// A ControlSequence's payload: every step checked before the first one runs, then the steps
// in turn until one fails. False ends the connection.
bool controlSequence(ClientLink& client, std::span<std::uint8_t> payload) {
    std::array<SequenceStep, kMaxSequence> steps;
    std::uint8_t count = 0;
    if (!parseSequence(client, payload, steps, count)) {
        client.reply(Status::Malformed, {});
        return false;
    }
    thread_local std::vector<std::uint8_t> answer;
    answer.assign(1, 0);
    // Adds a step's answer; false when the sequence stops after it.
    const auto answered = [&](const SequenceStep& step, const ControlOutcome& o) {
        ++answer[0];
        answer.push_back(static_cast<std::uint8_t>(o.ok ? Status::Ok : Status::Failed));
        for (const auto part : {std::span<const std::uint8_t>(o.returned), o.out,
                                std::span<const std::uint8_t>(o.mode)})
            answer.insert(answer.end(), part.begin(), part.end());
        // The block as the client will see it: what it sent, overwritten by what came back.
        thread_local std::vector<std::uint8_t> seen;
        seen.assign(step.request.in.begin(), step.request.in.end());
        seen.resize(std::max(seen.size(), o.out.size()));
        std::copy(o.out.begin(), o.out.end(), seen.begin());
        return o.ok && !passThroughRefused(step.request.code, seen);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const SequenceStep& step = steps[i];
        std::array<ControlOutcome, kMaxSequence> copied;
        if (const std::size_t pairs =
                copiedThrough(client, std::span(steps).subspan(i, count - i), copied)) {
            bool goesOn = true;
            for (std::size_t k = 0; goesOn && k < 2 * pairs; ++k)
                goesOn = answered(steps[i + k], copied[k]);
            if (!goesOn)
                break;
            i += 2 * pairs - 1;
            continue;
        }
        if (step.held != kInvalidHandle) {
            if (!answered(step, runControl(client, step.held, step.request)))
                break;
            continue;
        }
        const DeviceHandle h = client.session.open(step.path, step.access);
        if (h == kInvalidHandle) {
            answered(step, ControlOutcome{}); // failed, nothing returned
            break;
        }
        const ControlOutcome o = runControl(client, h, step.request);
        client.session.close(h);
        if (!answered(step, o))
            break;
    }
    return client.reply(Status::Ok, {answer});
}

// The handlers of the request frames, one per type. Each takes a request's payload (the
// reader's buffer, or a copy of the channel's request: a write's data is handed to the driver
// where it lies), answers it through ClientLink::reply, and returns false to end the
// connection.

bool queryDosDevice(ClientLink& client, std::span<std::uint8_t> payload) {
    if (payload.size() > 64)
        return false;
    std::array<char, 64> target{};
    const bool ok = client.session.queryDosDevice(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), target);
    if (!ok)
        return client.reply(Status::Failed, {});
    return client.reply(Status::Ok,
                        {std::span(reinterpret_cast<const std::uint8_t*>(target.data()), 64)});
}

bool openDevice(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint8_t access = 0;
    if (!in.u8(access) || access > 1 || in.remaining() > kMaxName)
        return false;
    std::span<const std::uint8_t> path;
    in.bytes(in.remaining(), path);
    const DeviceHandle h = client.session.open(
        std::string_view(reinterpret_cast<const char*>(path.data()), path.size()),
        access ? Access::ReadWrite : Access::Read);
    std::array<std::uint8_t, 8> reply{};
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(std::uint64_t{h} >> (8 * i));
    return client.reply(Status::Ok, {reply});
}

// An OpenClaim's payload: the disks and the path.
bool openClaim(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint8_t count = 0;
    std::array<DiskPosition, kMaxClaimDisks> disks{};
    bool wellFormed = in.u8(count) && count <= kMaxClaimDisks;
    for (std::size_t i = 0; wellFormed && i < count; ++i)
        wellFormed = in.u8(disks[i].port) && in.u8(disks[i].subport);
    std::span<const std::uint8_t> path;
    if (!wellFormed || in.remaining() > kMaxName || !in.bytes(in.remaining(), path)) {
        client.reply(Status::Malformed, {});
        return false;
    }
    const ClaimedOpen claimed = client.session.openClaim(
        std::string_view(reinterpret_cast<const char*>(path.data()), path.size()),
        std::span(disks).first(count));
    std::vector<std::uint8_t> reply;
    putU8(reply, static_cast<std::uint8_t>(claimed.refusal));
    putU8(reply, claimed.busy.port);
    putU8(reply, claimed.busy.subport);
    putU64(reply, claimed.handle);
    return client.reply(Status::Ok, {reply});
}

bool controlOnHandle(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint64_t handle = 0;
    if (!in.u64(handle)) {
        client.reply(Status::Malformed, {});
        return false;
    }
    return control(client, handle, in, payload);
}

bool controlOnce(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint8_t access = 0;
    std::uint32_t pathLength = 0;
    std::span<const std::uint8_t> path;
    if (!in.u8(access) || access > 1 || !in.u32(pathLength) || pathLength > kMaxName ||
        !in.bytes(pathLength, path)) {
        client.reply(Status::Malformed, {});
        return false;
    }
    Session& session = client.session;
    const DeviceHandle h =
        session.open(std::string_view(reinterpret_cast<const char*>(path.data()), path.size()),
                     access ? Access::ReadWrite : Access::Read);
    if (h == kInvalidHandle) {
        const std::array<std::uint8_t, 5> nothing{}; // no bytes returned, no data
        return client.reply(Status::Failed, {nothing});
    }
    const bool go_on = control(client, h, in, payload);
    session.close(h);
    return go_on;
}

bool closeDevice(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint64_t handle = 0;
    if (!in.u64(handle) || in.remaining() != 0)
        return false;
    client.session.close(handle);
    // A close through the channel is answered, so that the channel is free again.
    return !client.viaChannel || client.reply(Status::Ok, {});
}

bool shareBuffer(ClientLink& client, std::span<std::uint8_t> payload) {
    Reader in(payload);
    std::uint32_t size = 0;
    const int memoryFd = client.reader.takeFd();
    if (memoryFd >= 0) {
        if (in.u32(size) && size == kSharedBufferSize && in.remaining() == 0)
            client.shared = SharedBuffer::map(memoryFd);
        ::close(memoryFd);
    }
    return client.reply(client.shared ? Status::Ok : Status::Failed, {});
}

// The connection turns into a stream of pushed events until the client closes it.
bool subscribe(ClientLink& client, std::span<std::uint8_t> payload) {
    if (client.services && payload.empty())
        serveEventStream(*client.services, client.fd);
    else
        client.reply(Status::Failed, {});
    return false;
}

// A verb of the machine, or of its operating-system services when the daemon runs them.
bool command(ClientLink& client, std::span<std::uint8_t> payload) {
    const std::string request(reinterpret_cast<const char*>(payload.data()), payload.size());
    const std::string reply = runCommand(VerbTarget{client.machine, client.services}, request);
    return client.reply(
        Status::Ok, {std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size())});
}

struct FrameKind {
    Type type;
    bool onChannel;     // may come through the shared region's request channel
    std::uint32_t most; // the longest payload a frame of this type may carry on the socket
    bool (*handle)(ClientLink&, std::span<std::uint8_t>);
};

// Every request the daemon takes. Commands may carry array data; every other frame is small.
constexpr FrameKind kFrames[] = {
    {Type::QueryDosDevice, true, kMaxFrame, queryDosDevice},
    {Type::Open, true, kMaxFrame, openDevice},
    {Type::Control, true, kMaxFrame, controlOnHandle},
    {Type::Close, true, kMaxFrame, closeDevice},
    {Type::Command, false, kMaxCommandFrame, command},
    {Type::ShareBuffer, false, kMaxFrame, shareBuffer},
    {Type::Subscribe, false, kMaxFrame, subscribe},
    {Type::ControlOnce, true, kMaxFrame, controlOnce},
    {Type::ControlSequence, true, kMaxFrame, controlSequence},
    {Type::OpenClaim, true, kMaxFrame, openClaim},
};

// The request of type `type`, or nullptr when the daemon knows no such request.
const FrameKind* frameKind(std::uint8_t type) {
    const auto it = std::ranges::find(kFrames, static_cast<Type>(type), &FrameKind::type);
    return it == std::end(kFrames) ? nullptr : &*it;
}

} // namespace

Server::Server(Machine& machine) : machine_(machine) {
    // Without it, ended clients are still joined at the next accept.
    if (::pipe2(endedPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        endedPipe_[0] = endedPipe_[1] = -1;
}

Server::~Server() {
    stop();
    for (Client& c : threads_)
        if (c.thread.joinable())
            c.thread.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        std::error_code ec;
        if (ownsSocketFile_)
            std::filesystem::remove(socketPath_, ec);
    }
    for (int fd : stopPipe_)
        if (fd >= 0)
            ::close(fd);
    for (int fd : endedPipe_)
        if (fd >= 0)
            ::close(fd);
}

bool Server::checkDirectory(const std::filesystem::path& socketPath, std::string& error) const {
    struct stat st {};
    const auto dir =
        socketPath.parent_path().empty() ? std::filesystem::path(".") : socketPath.parent_path();
    if (::stat(dir.c_str(), &st) != 0) {
        error = "cannot use " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    if (st.st_mode & S_IWOTH) {
        error = dir.string() + " is writable by others; refusing to serve from it";
        return false;
    }
    return true;
}

bool Server::openStopPipe(std::string& error) {
    if (::pipe2(stopPipe_, O_CLOEXEC) == 0)
        return true;
    error = std::string("cannot make the stop pipe: ") + std::strerror(errno);
    return false;
}

bool Server::listen(const std::filesystem::path& socketPath, std::string& error) {
    if (!checkDirectory(socketPath, error))
        return false;
    std::string ignored;
    if (const int probe = connectUnix(socketPath.string(), ignored); probe >= 0) {
        ::close(probe);
        error = "a machine is already served on " + socketPath.string();
        return false;
    }
    std::error_code ec;
    std::filesystem::remove(socketPath, ec); // stale socket of a daemon that died
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path;
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t old = ::umask(0177);
    const bool bound = listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr),
                                                sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    ownsSocketFile_ = true;
    socketPath_ = socketPath;
    return openStopPipe(error);
}

bool Server::adopt(int fd, const std::filesystem::path& socketPath, std::string& error) {
    int domain = 0, type = 0, listening = 0;
    socklen_t size = sizeof(int);
    const bool isSocket = ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 &&
                          ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
                          ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0;
    if (!isSocket || domain != AF_UNIX || type != SOCK_STREAM || !listening) {
        error = "the descriptor handed over is not a listening Unix stream socket";
        return false;
    }
    sockaddr_un addr{};
    socklen_t addrSize = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrSize) != 0 ||
        addrSize <= offsetof(sockaddr_un, sun_path) || addr.sun_path[0] == '\0') {
        error = "the socket handed over has no path";
        return false;
    }
    const std::filesystem::path bound(std::string(
        addr.sun_path, strnlen(addr.sun_path, addrSize - offsetof(sockaddr_un, sun_path))));
    std::error_code ec1, ec2;
    if (std::filesystem::weakly_canonical(bound, ec1) !=
            std::filesystem::weakly_canonical(socketPath, ec2) ||
        ec1 || ec2) {
        error = "the socket handed over is " + bound.string() + ", not the machine's socket " +
                socketPath.string();
        return false;
    }
    if (!checkDirectory(socketPath, error))
        return false;
    listenFd_ = fd;
    ownsSocketFile_ = false;
    socketPath_ = socketPath;
    return openStopPipe(error);
}

void Server::stop() {
    if (stopPipe_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &c, 1);
    }
}

void Server::run() {
    for (;;) {
        pollfd fds[3] = {
            {listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {endedPipe_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (fds[2].revents)
            reapEnded();
        if (fds[0].revents & POLLIN)
            accept();
    }
    // Wake every client thread; each closes its own descriptor.
    std::lock_guard lock(clientsMutex_);
    for (int fd : clientFds_)
        ::shutdown(fd, SHUT_RDWR);
}

void Server::reapEnded() {
    char drained[64];
    while (::read(endedPipe_[0], drained, sizeof drained) > 0) {
    }
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
            --clientCount_;
        } else {
            ++it;
        }
    }
}

void Server::accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    reapEnded(); // a thread that ended just now leaves room
    if (threads_.size() >= maxConnections_) {
        // Said before the first request, so that the client can tell the user why.
        const std::string why = "the machine serves at most " + std::to_string(maxConnections_) +
                                " connections at once; close a program that uses it and try "
                                "again";
        sendFrame(fd, static_cast<std::uint8_t>(Status::Refused),
                  {std::span(reinterpret_cast<const std::uint8_t*>(why.data()), why.size())});
        ::close(fd);
        return;
    }
    std::lock_guard lock(clientsMutex_);
    clientFds_.push_back(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++clientCount_;
    threads_.push_back({std::thread([this, fd, done] {
                            serveClient(fd);
                            done->store(true);
                            const char ended = 0;
                            [[maybe_unused]] const ssize_t n = ::write(endedPipe_[1], &ended, 1);
                        }),
                        done});
}

namespace {

// Closes the handles the client has posted so far; false when the ring's counts are not
// ones a client could have written.
bool closePosted(ClientLink& client) {
    Channel& ch = client.shared->channel();
    const std::uint32_t posted = ch.closesPosted.load();
    std::uint32_t done = ch.closesDone.load();
    if (posted - done > kPostedCloses)
        return false;
    for (; done != posted; ++done)
        client.session.close(ch.closeHandles[done % kPostedCloses].load());
    ch.closesDone.store(done);
    return true;
}

// Serves the requests waiting in the channel, polling for more for a moment after each, until
// none comes and the daemon has said it sleeps on the socket (a request that came meanwhile
// is served first); false when one of them ends the connection.
bool serveChannel(ClientLink& client, std::uint32_t& lastSeen) {
    Channel& ch = client.shared->channel();
    std::vector<std::uint8_t> request;
    const auto pending = [&] {
        return ch.request.load() != lastSeen || ch.closesPosted.load() != ch.closesDone.load();
    };
    for (;;) {
        if (!client.poll.poll(pending)) {
            ch.daemonAsleep.store(1);
            if (!pending())
                return true;
            ch.daemonAsleep.store(0);
            continue;
        }
        // Closes posted before the request are done before it, as the client issued them.
        const std::uint32_t seen = ch.request.load();
        if (!closePosted(client))
            return false;
        if (seen == lastSeen)
            continue;
        lastSeen = seen;
        client.poll.record(std::chrono::steady_clock::now() - client.answeredAt);
        // The client can change the region at any time: work on a copy.
        const std::size_t n = std::min<std::size_t>(ch.requestLength.load(), kChannelFrameMax);
        request.assign(ch.requestBytes.begin(), ch.requestBytes.begin() + static_cast<long>(n));
        const FrameKind* kind = n > 0 ? frameKind(request[0]) : nullptr;
        client.viaChannel = true;
        const bool go_on =
            kind && kind->onChannel && kind->handle(client, std::span(request).subspan(1));
        if (!go_on)
            client.reply(Status::Malformed, {});
        client.viaChannel = false;
        ch.reply.store(lastSeen);
        client.answeredAt = std::chrono::steady_clock::now();
        if (ch.clientAsleep.load())
            sendFrame(client.fd, kDoorbell, {});
        if (!go_on)
            return false;
    }
}

// Serves one frame that came on the socket; false ends the connection.
bool serveFrame(ClientLink& client, std::uint8_t type, std::span<std::uint8_t> payload) {
    if (type == kDoorbell)
        return true;
    if (client.shared && !closePosted(client))
        return false;
    const FrameKind* kind = frameKind(type);
    if (!kind) {
        client.reply(Status::Malformed, {});
        return false;
    }
    return kind->handle(client, payload);
}

} // namespace

void Server::serveConnection(int fd) {
    const std::unique_ptr<Session> session = machine_.openSession();
    FrameReader reader(fd);
    ClientLink client{.fd = fd,
                      .machine = machine_,
                      .services = services_,
                      .session = *session,
                      .reader = reader,
                      .shared = nullptr,
                      .viaChannel = false,
                      .poll = {},
                      .answeredAt = std::chrono::steady_clock::now()};
    const auto limitFor = [](std::uint8_t type) {
        const FrameKind* kind = frameKind(type);
        return kind ? kind->most : kMaxFrame;
    };
    std::uint32_t lastSeen = 0;
    std::uint8_t type = 0;
    std::span<std::uint8_t> payload;
    for (;;) {
        if (client.shared && !serveChannel(client, lastSeen))
            break;
        const bool got = reader.next(type, payload, limitFor);
        if (client.shared)
            client.shared->channel().daemonAsleep.store(0);
        if (!got || !serveFrame(client, type, payload))
            break;
    }
}

void Server::serveClient(int fd) {
    serveConnection(fd);
    // Only now that its session and buffers are gone does the client see the end.
    std::lock_guard lock(clientsMutex_);
    std::erase(clientFds_, fd);
    ::close(fd);
}

} // namespace kov::emu
