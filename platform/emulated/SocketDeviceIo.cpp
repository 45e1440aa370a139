/*
 * Turns device calls into framed requests to the daemon and decodes the replies. A public method
 * builds its payload, takes mutex_ and calls exchange(), which picks the shared-memory channel or
 * the socket; the reply is decoded before the lock is released, because its bytes lie in storage
 * that a later exchange reuses. Pass-through data travels in slots of the shared region where it
 * can, guarded by a mutex of their own. Once link_ leaves Up it stays lost, and later requests
 * fail without being sent.
 */
#include "platform/emulated/SocketDeviceIo.h"

#include "emulator/Protocol.h"
#include "platform/driver/ScsiIoctl.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <unistd.h>

namespace kov {

using namespace emu::wire;

namespace {

// A vendor read fills the data buffer; its data need not travel to the daemon.
bool readsData(std::uint32_t code, std::span<const std::uint8_t> in) {
    // The data direction sits at offset 8 of the pass-through block, and the size test keeps that
    // index in range. Another code or a shorter block counts as a write, so its data is sent
    // along.
    return code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() > 8 && in[8] == 1;
}

// A ControlOnce's head: the access and the path.
void putPath(std::vector<std::uint8_t>& out, Access access, std::string_view path) {
    // The path's length is written because more fields follow it. For "abc" the head takes 1 + 4 +
    // 3 = 8 bytes.
    putU8(out, static_cast<std::uint8_t>(access == Access::ReadWrite));
    putU32(out, static_cast<std::uint32_t>(path.size()));
    out.insert(out.end(), path.begin(), path.end());
}

// A Control's fields after its handle, up to its input bytes; `offset` is the data's place in
// the shared region for a shared mode.
void putControlFields(std::vector<std::uint8_t>& out, std::uint32_t code, std::size_t inSize,
                      std::size_t outSize, std::size_t dataSize, DataMode mode,
                      std::uint32_t offset) {
    putU32(out, code);
    putU32(out, static_cast<std::uint32_t>(inSize));
    putU32(out, static_cast<std::uint32_t>(outSize));
    putU32(out, static_cast<std::uint32_t>(dataSize));
    putU8(out, static_cast<std::uint8_t>(mode));
    if (inSharedRegion(mode))
        putU32(out, offset);
}

} // namespace

// Offers the shared region and waits for the verdict, which can be acceptance, a refusal or a lost
// link. An object is built in each case; the caller tells them apart by refusal() and
// lostReason().
SocketDeviceIo::SocketDeviceIo(int fd, std::chrono::milliseconds bound)
    : fd_(fd), bound_(bound), reader_(fd) {
    boundWaits(fd_, bound_);
    int memoryFd = -1;
    auto shared = SharedBuffer::create(memoryFd);
    // Without shared memory no offer is sent and the link stays Up, with requests going over the
    // socket.
    if (!shared)
        return;
    std::vector<std::uint8_t> size;
    putU32(size, kSharedBufferSize);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    const bool sent =
        sendFrame(fd_, static_cast<std::uint8_t>(Type::ShareBuffer), {size}, memoryFd);
    // Saved before close(), which may change errno.
    const int sendError = errno;
    ::close(memoryFd);
    // A daemon that refused the connection may have closed it before the offer reached it:
    // its reason is still there to read.
    const bool peerGone = sendError == EPIPE || sendError == ECONNRESET;
    if (!sent && !peerGone) {
        lose(waitRanOut(sendError));
        refusal_ = lostReason();
        return;
    }
    if (!reader_.next(status, reply, [](std::uint8_t) { return kMaxFrame; })) {
        lose(reader_.timedOut());
        refusal_ = lostReason();
        return;
    }
    if (const auto reason = refusalReason(status, reply)) {
        refusal_ = reason->empty() ? "the machine refused the connection" : *reason;
        link_ = Link::Refused;
        return;
    }
    // The offer failed to go out, and what was read was no refusal: the link is closed.
    if (!sent) {
        lose(false);
        refusal_ = lostReason();
        return;
    }
    // Another status leaves shared_ null, and exchange() then keeps to the socket.
    if (status == static_cast<std::uint8_t>(Status::Ok))
        shared_ = std::move(shared);
}

// Lent buffers carry a pointer to this object for giveBack(), so they must be released before it
// is destroyed.
SocketDeviceIo::~SocketDeviceIo() {
    ::close(fd_);
}

void SocketDeviceIo::lose(bool ranOut) {
    Link up = Link::Up;
    // Exchanges only from Up, so the first cause stands: an Unanswered link does not turn into
    // Closed when a later step fails too.
    link_.compare_exchange_strong(up, ranOut ? Link::Unanswered : Link::Closed);
}

// Takes no lock, so it can be asked while a request is waiting. refusal_ is read only in the
// Refused state, which is set after the text is in place.
std::string SocketDeviceIo::lostReason() const {
    switch (link_.load()) {
    case Link::Up:
        return {};
    case Link::Refused:
        return refusal_;
    case Link::Closed:
        return "the machine closed the connection";
    case Link::Unanswered:
        return "the machine did not answer within " + describeBound(bound_);
    }
    return {};
}

// The caller holds mutex_, which guards the socket, the channel, ranOut_ and the reply storage.
// `meanwhile` runs once whichever way the request goes, also when the link is already lost or the
// send fails, so a caller can count on its work being done.
bool SocketDeviceIo::exchange(Type type, std::initializer_list<std::span<const std::uint8_t>> parts,
                              std::uint8_t& status, std::span<std::uint8_t>& reply,
                              std::uint32_t maxReply, std::size_t replyPayload,
                              const std::function<void()>& meanwhile) {
    if (link_ != Link::Up) {
        if (meanwhile)
            meanwhile();
        return false;
    }
    // Starts at 1 for the type byte that precedes the parts; the reply side adds 1 for its status
    // byte in the same way.
    std::size_t n = 1;
    for (const auto& part : parts)
        n += part.size();
    // A Command goes over the socket whatever its size. The other types need both directions to
    // fit, since a reply cannot change carrier halfway.
    const bool channel = shared_ && type != Type::Command && n <= kChannelFrameMax &&
                         1 + replyPayload <= kChannelFrameMax;
    const bool ok = channel ? channelExchange(type, parts, status, reply, meanwhile)
                            : socketExchange(type, parts, status, reply, maxReply, meanwhile);
    if (!ok)
        lose(ranOut_); // a daemon that went away, or left us waiting, answers nothing any more
    return ok;
}

bool SocketDeviceIo::socketExchange(Type type,
                                    std::initializer_list<std::span<const std::uint8_t>> parts,
                                    std::uint8_t& status, std::span<std::uint8_t>& reply,
                                    std::uint32_t maxReply,
                                    const std::function<void()>& meanwhile) {
    const bool sent = sendFrame(fd_, static_cast<std::uint8_t>(type), parts);
    // Worked out before `meanwhile` runs, which could change errno.
    ranOut_ = !sent && waitRanOut(errno);
    if (meanwhile)
        meanwhile();
    if (!sent)
        return false;
    // A doorbell the daemon rang for a channel reply already taken is not an answer.
    do {
        if (!reader_.next(status, reply, [maxReply](std::uint8_t) { return maxReply; })) {
            ranOut_ = reader_.timedOut();
            return false;
        }
    } while (status == kDoorbell && reply.empty());
    return true;
}

// Writes the request into shared memory, publishes it by its number, then polls for a while and
// finally sleeps on the socket. exchange() has already checked that the request fits requestBytes.
bool SocketDeviceIo::channelExchange(Type type,
                                     std::initializer_list<std::span<const std::uint8_t>> parts,
                                     std::uint8_t& status, std::span<std::uint8_t>& reply,
                                     const std::function<void()>& meanwhile) {
    Channel& ch = shared_->channel();
    ch.requestBytes[0] = static_cast<std::uint8_t>(type);
    std::size_t at = 1;
    for (const auto& part : parts) {
        std::copy(part.begin(), part.end(), ch.requestBytes.begin() + static_cast<long>(at));
        at += part.size();
    }
    ch.requestLength.store(static_cast<std::uint32_t>(at));
    // Replies are matched by equality only, so wrapping past the largest 32-bit value does no
    // harm.
    const std::uint32_t seq = ++sequence_;
    // Stored last: a daemon that sees the new number finds the bytes and the length complete.
    ch.request.store(seq);
    // The request is published before daemonAsleep is read. In the other order, a daemon falling
    // asleep between the two steps could get neither the request nor a ring.
    const bool woken = !ch.daemonAsleep.load() || sendFrame(fd_, kDoorbell, {});
    ranOut_ = !woken && waitRanOut(errno);
    if (meanwhile)
        meanwhile();
    if (!woken)
        return false;
    const auto answered = [&] {
        return ch.reply.load() == seq;
    };
    const auto asked = std::chrono::steady_clock::now();
    // Polling spares a short exchange the cost of sleeping and being woken.
    poll_.poll(answered);
    while (!answered()) {
        // Sleep on the socket until the daemon rings; it rings whenever it answers and
        // finds us asleep, so the reply cannot slip between the check and the sleep.
        ch.clientAsleep.store(1);
        // The second look catches a reply that landed after the loop's test but before the flag
        // was set, when the daemon saw us awake and had no reason to ring.
        if (answered()) {
            ch.clientAsleep.store(0);
            break;
        }
        std::uint8_t bell = 0;
        std::span<std::uint8_t> ignored;
        const bool rung = reader_.next(bell, ignored, [](std::uint8_t) { return kMaxFrame; });
        ch.clientAsleep.store(0);
        // Only doorbells are expected on the socket here. An early or leftover one just sends the
        // loop round to test the reply number again; any other frame fails the exchange.
        if (!rung || bell != kDoorbell) {
            ranOut_ = !rung && reader_.timedOut();
            return false;
        }
    }
    // Feeds the whole wait, sleep included, back into the budget. Failed exchanges are not
    // recorded.
    poll_.record(std::chrono::steady_clock::now() - asked);
    // The daemon answered in place; keep a copy, the region is shared.
    const std::size_t n = std::min<std::size_t>(ch.replyLength.load(), kChannelFrameMax);
    // An empty reply lacks even its status byte. It counts as a closed link, not as a wait that
    // ran out.
    if (n == 0) {
        ranOut_ = false;
        return false;
    }
    channelReply_.assign(ch.replyBytes.begin(), ch.replyBytes.begin() + static_cast<long>(n));
    status = channelReply_[0];
    // A view into channelReply_, good until the next channel exchange; callers decode it while
    // they still hold mutex_.
    reply = std::span(channelReply_).subspan(1);
    return true;
}

namespace {
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
} // namespace

// The reply must be exactly the 64 bytes that fill `target`, which is left untouched on failure.
bool SocketDeviceIo::queryDosDevice(std::string_view name, std::array<char, 64>& target) {
    if (name.size() > 64)
        return false;
    std::lock_guard lock(mutex_);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    if (!exchange(Type::QueryDosDevice, {bytesOf(name)}, status, reply, kMaxFrame) || status != 0 ||
        reply.size() != 64)
        return false;
    std::copy(reply.begin(), reply.end(), reinterpret_cast<std::uint8_t*>(target.data()));
    return true;
}

DeviceHandle SocketDeviceIo::open(std::string_view path, Access access) {
    if (path.size() > kMaxName)
        return kInvalidHandle;
    std::lock_guard lock(mutex_);
    // The path follows without a length: it is the last part, so the end of the frame bounds it.
    const std::array<std::uint8_t, 1> mode{static_cast<std::uint8_t>(access == Access::ReadWrite)};
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    if (!exchange(Type::Open, {mode, bytesOf(path)}, status, reply, kMaxFrame) || status != 0)
        return kInvalidHandle;
    Reader r(reply);
    std::uint64_t h = 0;
    if (!r.u64(h))
        return kInvalidHandle;
    return static_cast<DeviceHandle>(h);
}

ClaimedOpen SocketDeviceIo::openClaim(std::string_view path, std::span<const DiskPosition> disks) {
    ClaimedOpen claimed;
    // Set up front so that each early return below reports a failed open.
    claimed.refusal = ClaimRefusal::OpenFailed;
    if (path.size() > kMaxName || disks.size() > kMaxClaimDisks)
        return claimed;
    std::vector<std::uint8_t> head;
    putU8(head, static_cast<std::uint8_t>(disks.size()));
    for (const DiskPosition& d : disks) {
        putU8(head, d.port);
        putU8(head, d.subport);
    }
    std::lock_guard lock(mutex_);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    // The reply payload is the refusal, the port and the subport at one byte each plus an 8-byte
    // handle: 3 + 8 = 11.
    if (!exchange(Type::OpenClaim, {head, bytesOf(path)}, status, reply, kMaxFrame, 11) ||
        status != 0)
        return claimed;
    Reader r(reply);
    std::uint8_t refusal = 0;
    std::uint64_t handle = 0;
    // The refusal is range-checked before it is cast to the enum. A handle is passed on only when
    // the refusal is None.
    if (!r.u8(refusal) || refusal > static_cast<std::uint8_t>(ClaimRefusal::InUse) ||
        !r.u8(claimed.busy.port) || !r.u8(claimed.busy.subport) || !r.u64(handle))
        return claimed;
    claimed.refusal = static_cast<ClaimRefusal>(refusal);
    claimed.handle =
        claimed.refusal == ClaimRefusal::None ? static_cast<DeviceHandle>(handle) : kInvalidHandle;
    return claimed;
}

// Lends a whole slot whatever the size asked for. An empty result is normal and means the caller
// must manage without one. Takes only slotsMutex_, so it does not wait for a request in progress.
TransferBuffer SocketDeviceIo::lendTransferBuffer(std::size_t bytes) {
    if (!shared_ || bytes == 0 || bytes > kMaxData)
        return {};
    std::lock_guard lock(slotsMutex_);
    if (freeSlots_ == 0)
        return {};
    // Picks the lowest free slot: with free bits 1100 that is slot 2, and 1000 remains.
    const int slot = std::countr_zero(freeSlots_);
    freeSlots_ &= ~(1u << slot);
    std::uint8_t* at = shared_->data().data() + std::size_t{kMaxData} * static_cast<unsigned>(slot);
    return TransferBuffer(at, bytes, &SocketDeviceIo::giveBack, this);
}

void SocketDeviceIo::giveBack(void* self, std::uint8_t* bytes) {
    auto* io = static_cast<SocketDeviceIo*>(self);
    // Slots lie kMaxData apart, so the division recovers the index: an offset of 2 * kMaxData is
    // slot 2.
    const auto slot = static_cast<std::size_t>(bytes - io->shared_->data().data()) / kMaxData;
    std::lock_guard lock(io->slotsMutex_);
    io->freeSlots_ |= 1u << slot;
}

// Tells whether the bytes lie wholly inside the data region, not whether their slot is lent at the
// moment.
bool SocketDeviceIo::holdsLentMemory(std::span<const std::uint8_t> bytes) const {
    if (!shared_ || bytes.empty() || bytes.size() > kDataRegionSize)
        return false;
    // Compared as addresses: the span may lie anywhere in memory.
    const auto begin = reinterpret_cast<std::uintptr_t>(shared_->data().data());
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Written as a subtraction so that no sum can overflow; the size test above keeps the right
    // side from going below zero. In a region of 100 bytes, a span of 30 fits at offset 70 but not
    // at 71.
    return at >= begin && at - begin <= kDataRegionSize - bytes.size();
}

bool SocketDeviceIo::control(DeviceHandle handle, std::uint32_t code,
                             std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    std::vector<std::uint8_t> head;
    putU64(head, handle);
    return controlRequest(Type::Control, head, code, in, out, bytesReturned, data);
}

bool SocketDeviceIo::controlOnce(std::string_view path, Access access, std::uint32_t code,
                                 std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::uint32_t& bytesReturned, std::span<std::uint8_t> data) {
    // Cleared here as well, because a path that is too long returns before controlRequest() can do
    // it.
    bytesReturned = 0;
    if (path.size() > kMaxName)
        return false;
    std::vector<std::uint8_t> head;
    head.reserve(5 + path.size());
    putPath(head, access, path);
    return controlRequest(Type::ControlOnce, head, code, in, out, bytesReturned, data);
}

// Shared by control() and controlOnce(), which differ only in the type and the head.
bool SocketDeviceIo::controlRequest(Type type, std::span<const std::uint8_t> head,
                                    std::uint32_t code, std::span<const std::uint8_t> in,
                                    std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                                    std::span<std::uint8_t> data) {
    bytesReturned = 0;
    if (in.size() > kMaxBuffer || out.size() > kMaxBuffer || data.size() > kMaxData)
        return false;
    const bool reads = readsData(code, in);
    // Data in a lent buffer is used where it lies; other data passes through a free slot.
    std::span<std::uint8_t> shared;
    // Declared before the lock on mutex_, so it outlives the copy at the end and is given back
    // after that lock is released.
    TransferBuffer slot;
    if (!data.empty() && holdsLentMemory(data)) {
        shared = data;
    } else if (!data.empty() && (slot = lendTransferBuffer(data.size()))) {
        shared = slot.bytes();
        if (!reads)
            std::copy(data.begin(), data.end(), shared.begin());
    }
    // With shared bytes the mode gives the direction. Without them a write goes Inline, while a
    // read stays None and gets its data in the reply.
    DataMode mode = DataMode::None;
    if (!shared.empty())
        mode = reads ? DataMode::SharedOut : DataMode::SharedIn;
    else if (!data.empty() && !reads)
        mode = DataMode::Inline;
    std::vector<std::uint8_t> fixed;
    // Four 32-bit fields, the mode byte and, for a shared mode, a 32-bit offset: 16 + 1 + 4 = 21.
    fixed.reserve(21);
    putControlFields(
        fixed, code, in.size(), out.size(), data.size(), mode,
        shared.empty() ? 0 : static_cast<std::uint32_t>(shared.data() - shared_->data().data()));
    std::lock_guard lock(mutex_);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    // A read's data comes back in the reply when it has no slot.
    const std::size_t replyPayload =
        4 + out.size() + 1 + (mode == DataMode::None && reads ? data.size() : 0);
    // The payload size passed is the largest possible reply, and it decides between channel and
    // socket. With 56 bytes of output and a 512-byte read that got no slot, it is 4 + 56 + 1 + 512
    // = 573.
    if (!exchange(type,
                  {head, fixed, in,
                   mode == DataMode::Inline ? std::span<const std::uint8_t>(data)
                                            : std::span<const std::uint8_t>()},
                  status, reply, kMaxFrame, replyPayload))
        return false;
    Reader r(reply);
    std::uint32_t returned = 0;
    std::uint8_t replyMode = 0;
    std::span<const std::uint8_t> outBytes, dataBytes;
    // The whole reply is parsed before anything is copied, so a malformed one leaves `out` and
    // `data` as they were. SharedOut is accepted only if this request asked for it.
    if (!r.u32(returned) || returned > out.size() || !r.bytes(returned, outBytes) ||
        !r.u8(replyMode) || replyMode > static_cast<std::uint8_t>(DataMode::SharedOut) ||
        (replyMode == static_cast<std::uint8_t>(DataMode::Inline) &&
         !r.bytes(data.size(), dataBytes)) ||
        (replyMode == static_cast<std::uint8_t>(DataMode::SharedOut) &&
         mode != DataMode::SharedOut))
        return false;
    std::copy(outBytes.begin(), outBytes.end(), out.begin());
    if (replyMode == static_cast<std::uint8_t>(DataMode::Inline))
        std::copy(dataBytes.begin(), dataBytes.end(), data.begin());
    // Only a slot borrowed here needs copying out; data in the caller's own lent buffer is already
    // in place.
    if (replyMode == static_cast<std::uint8_t>(DataMode::SharedOut) && slot)
        std::copy(shared.begin(), shared.end(), data.begin());
    bytesReturned = returned;
    // A well-formed reply with a failing status still fills `out` and bytesReturned, though the
    // result is false.
    return status == 0;
}

void SocketDeviceIo::putStep(std::vector<std::uint8_t>& payload, const ControlStep& step) const {
    // Kept as an index because the payload may reallocate as it grows.
    const std::size_t at = payload.size();
    putU32(payload, 0); // the step's length, known at the end
    // The marker stands where the access byte would be, with the handle in place of the path's
    // length and text.
    if (step.held != kInvalidHandle) {
        putU8(payload, kOnHeldHandle);
        putU64(payload, step.held);
    } else {
        putPath(payload, step.access, step.path);
    }
    DataMode mode = DataMode::None;
    std::uint32_t offset = 0;
    if (!step.data.empty()) {
        mode = !readsData(step.code, step.block) ? DataMode::SharedIn
               : step.scratch                    ? DataMode::SharedScratch
                                                 : DataMode::SharedOut;
        offset = static_cast<std::uint32_t>(step.data.data() - shared_->data().data());
    }
    // The block is both input and output, so its size is given twice.
    putControlFields(payload, step.code, step.block.size(), step.block.size(), step.data.size(),
                     mode, offset);
    payload.insert(payload.end(), step.block.begin(), step.block.end());
    // Leaves out the four length bytes themselves. They are stored low byte first: 300 becomes 2C
    // 01 00 00.
    const auto length = static_cast<std::uint32_t>(payload.size() - at - 4);
    for (std::size_t i = 0; i < 4; ++i)
        payload[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// Returns how many steps from the front succeeded, so a result below steps.size() is also the
// index of the first step that did not.
std::size_t SocketDeviceIo::controlSequence(std::span<ControlStep> steps,
                                            const std::function<void()>& meanwhile) {
    // One step that does not qualify sends the whole sequence to the base class. These limits also
    // let the count fit its byte and let putStep() take offsets into the shared region.
    const bool oneRound = shared_ && !steps.empty() && steps.size() <= kMaxSequence &&
                          std::all_of(steps.begin(), steps.end(), [this](const ControlStep& s) {
                              return s.path.size() <= kMaxName && s.block.size() <= kMaxBuffer &&
                                     (s.data.empty() || holdsLentMemory(s.data));
                          });
    if (!oneRound)
        return DeviceIo::controlSequence(steps, meanwhile);
    std::vector<std::uint8_t> payload;
    putU8(payload, static_cast<std::uint8_t>(steps.size()));
    std::size_t replyPayload = 1;
    for (const ControlStep& step : steps) {
        putStep(payload, step);
        // Each step answers with a status, a 32-bit count, up to its whole block and a mode byte.
        // Two steps with 56-byte blocks need 1 + 2 * 62 = 125 bytes.
        replyPayload += 1 + 4 + step.block.size() + 1;
    }
    std::lock_guard lock(mutex_);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    if (!exchange(Type::ControlSequence, {payload}, status, reply, kMaxFrame, replyPayload,
                  meanwhile) ||
        status != static_cast<std::uint8_t>(Status::Ok))
        return 0;
    Reader r(reply);
    std::uint8_t answered = 0;
    // The daemon may answer fewer steps than were sent; the blocks of the rest stay untouched.
    if (!r.u8(answered) || answered > steps.size())
        return 0;
    std::size_t done = 0;
    for (std::size_t i = 0; i < answered; ++i) {
        ControlStep& step = steps[i];
        std::uint8_t stepStatus = 0, mode = 0;
        std::uint32_t returned = 0;
        std::span<const std::uint8_t> out;
        if (!r.u8(stepStatus) || !r.u32(returned) || returned > step.block.size() ||
            !r.bytes(returned, out) || !r.u8(mode) ||
            (mode != static_cast<std::uint8_t>(DataMode::None) &&
             mode != static_cast<std::uint8_t>(DataMode::SharedOut)))
            return done;
        std::copy(out.begin(), out.end(), step.block.begin());
        step.bytesReturned = returned;
        // Tested after the copy, because passThroughRefused() looks at the returned block. The
        // caller can thus read the failing step's block too.
        if (stepStatus != static_cast<std::uint8_t>(Status::Ok) ||
            passThroughRefused(step.code, step.block))
            return done;
        ++done;
    }
    return done;
}

void SocketDeviceIo::close(DeviceHandle handle) {
    std::lock_guard lock(mutex_);
    if (link_ != Link::Up)
        return;
    std::vector<std::uint8_t> h;
    putU64(h, handle);
    if (shared_) {
        Channel& ch = shared_->channel();
        const std::uint32_t posted = ch.closesPosted.load();
        // Unsigned subtraction keeps the count of outstanding closes right across a wrap: posted 2
        // and done 0xFFFFFFFE give 4.
        if (posted - ch.closesDone.load() < kPostedCloses) {
            // Posted: the daemon closes it before it serves our next request.
            ch.closeHandles[posted % kPostedCloses].store(handle);
            // Advanced only after the handle is stored, so the count does not cover an entry still
            // unwritten. mutex_ keeps this to one poster at a time.
            ch.closesPosted.store(posted + 1);
            if (ch.daemonAsleep.load() && !sendFrame(fd_, kDoorbell, {}))
                lose(waitRanOut(errno));
            return;
        }
        // The ring is full: an answered close, served after every posted one.
        std::uint8_t status = 0;
        std::span<std::uint8_t> reply;
        // The result is not needed: exchange() itself marks the link lost on failure.
        exchange(Type::Close, {h}, status, reply, kMaxFrame);
        return;
    }
    // No reply: the daemon handles frames in order, so the next request sees it closed.
    if (!sendFrame(fd_, static_cast<std::uint8_t>(Type::Close), {h}))
        lose(waitRanOut(errno));
}

// A failing status gives false as well as a lost link, and `reply` is then left unchanged.
bool SocketDeviceIo::command(const std::string& request, std::string& reply) {
    std::lock_guard lock(mutex_);
    std::uint8_t status = 0;
    std::span<std::uint8_t> answer;
    if (!exchange(Type::Command, {bytesOf(request)}, status, answer, kMaxCommandFrame) ||
        status != 0)
        return false;
    reply.assign(answer.begin(), answer.end());
    return true;
}

} // namespace kov
