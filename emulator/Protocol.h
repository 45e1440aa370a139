#pragma once
// Frames between kovraid-emu serve and its clients on DIR/driver.sock (see README).
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kov::emu::wire {

// Frame: u32 little-endian length of what follows, then u8 type (request) or status
// (reply), then the payload.
inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::uint32_t kMaxFrame = 1u << 20;
inline constexpr std::uint32_t kMaxCommandFrame = 64u << 20; // command text (array data)
inline constexpr std::uint32_t kMaxBuffer = 4096;            // control in / out sizes
inline constexpr std::uint32_t kMaxData = 65536;             // pass-through data buffer
inline constexpr std::size_t kMaxName = 260;

enum class Type : std::uint8_t {
    QueryDosDevice = 1, // name -> 64-byte target
    Open = 2,           // u8 access, path -> u64 handle
    Control = 3,        // see README
    Close = 4,          // u64 handle; no reply
    Command = 5,        // JSON text -> JSON text (the CLI verbs)
    ShareBuffer = 6,    // u32 size, with a memory file descriptor attached -> status only
    Subscribe = 7,      // no payload -> status, then pushed event frames (kEventFrame)
    // u8 access, u32 path length, path, then a Control's payload without its handle: the
    // path opened, the control run on it, the handle closed -> a Control's reply (Failed
    // with nothing returned when the open failed). One round for a whole transfer.
    ControlOnce = 8,
    // u8 count (1 to kMaxSequence), then per step a u32 length and a ControlOnce's payload
    // whose data, if any, lies in the shared region: the steps run in turn until one fails or
    // its pass-through block comes back with a SCSI status -> u8 steps answered, then per step
    // its status and a Control's reply. One round for a few chunks, each a read and the write
    // of what it read. A step whose access byte is kOnHeldHandle names, instead of its path,
    // an open handle (u64) it runs on without opening or closing anything.
    ControlSequence = 9,
    // u8 count (0 to kMaxClaimDisks), per disk u8 port and u8 subport, then the path: an open
    // for writing that claims those disks (DeviceIo::openClaim) -> u8 refusal (ClaimRefusal),
    // u8 port and u8 subport of the disk in use, u64 handle (all ones unless opened).
    OpenClaim = 10,
};
inline constexpr std::uint8_t kMaxSequence = 8;
inline constexpr std::uint8_t kOnHeldHandle = 2;   // a sequence step's access byte
inline constexpr std::uint8_t kMaxClaimDisks = 16; // every disk of a controller

// A frame the daemon pushes on a subscribed connection: one ServiceEvent (ServiceEvent.h).
inline constexpr std::uint8_t kEventFrame = 0xE0;

// Where a Control frame's pass-through data travels: in the frame (request: the client's
// bytes; reply: the driver's), or in the shared region's data slots, filled by the client
// (SharedIn) or to be filled by the driver (SharedOut). SharedScratch is SharedOut for data
// the client will not look at: when a sequence's next step writes the same slot, the daemon
// may move the data from disk to disk and leave the slot as it was. A shared mode is
// followed by the u32 offset of the data in the region.
enum class DataMode : std::uint8_t {
    None = 0,
    Inline = 1,
    SharedIn = 2,
    SharedOut = 3,
    SharedScratch = 4
};

inline bool inSharedRegion(DataMode mode) {
    return mode == DataMode::SharedIn || mode == DataMode::SharedOut ||
           mode == DataMode::SharedScratch;
}

// A frame with no payload that only wakes a peer sleeping on the socket (both directions).
inline constexpr std::uint8_t kDoorbell = 0xD0;

// The request channel inside the shared region: one request at a time, written by the client,
// answered by the daemon in place. Each side polls the other's sequence number for a moment
// (PollBudget.h) before it sleeps on the socket, and a side that finds its peer asleep rings
// the doorbell: while both are busy, a request costs no system call at all. Closes need no
// answer: the client posts them to a small ring and goes on, and the daemon closes every posted
// handle before it serves anything that came after it. The daemon treats every byte here as
// untrusted input (it copies a request out before reading it).
inline constexpr std::size_t kChannelFrameMax = 8192;
inline constexpr std::uint32_t kPostedCloses = 16;
struct Channel {
    std::atomic<std::uint32_t> request;      // sequence number of the latest request
    std::atomic<std::uint32_t> reply;        // sequence number of the latest reply
    std::atomic<std::uint32_t> daemonAsleep; // 1 while the daemon waits on the socket
    std::atomic<std::uint32_t> clientAsleep; // 1 while the client waits on the socket
    std::atomic<std::uint32_t> requestLength;
    std::atomic<std::uint32_t> replyLength;
    std::atomic<std::uint32_t> closesPosted; // handles the client has posted for closing
    std::atomic<std::uint32_t> closesDone;   // of those, how many the daemon has closed
    std::array<std::atomic<std::uint64_t>, kPostedCloses> closeHandles; // ring, by count
    std::array<std::uint8_t, kChannelFrameMax> requestBytes;            // type, then the payload
    std::array<std::uint8_t, kChannelFrameMax> replyBytes;              // status, then the payload
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// A memory region the client hands the daemon once per connection: pass-through data then
// lies in its slots, where the client's library and copy engines use it as their own buffers
// and the driver reads and fills it in place (no copy between the client and the daemon), and
// the requests go through its channel.
inline constexpr std::uint32_t kDataSlots = 8;
inline constexpr std::uint32_t kDataRegionSize = kDataSlots * kMaxData;
inline constexpr std::uint32_t kChannelOffset = kDataRegionSize;
inline constexpr std::uint32_t kSharedBufferSize =
    (kChannelOffset + sizeof(Channel) + 4095) / 4096 * 4096;

// Refused: sent unasked right after the connection was accepted, with the reason as text, by
// a daemon that serves as many clients as it takes; the connection then ends.
enum class Status : std::uint8_t { Ok = 0, Failed = 1, Refused = 0xFE, Malformed = 0xFF };

// The daemon's reason when a frame is its refusal of the connection.
std::optional<std::string> refusalReason(std::uint8_t status,
                                         std::span<const std::uint8_t> payload);

// Little-endian appenders and a bounds-checked reader.
void putU8(std::vector<std::uint8_t>& out, std::uint8_t v);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v);

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool u8(std::uint8_t& v);
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    bool bytes(std::size_t n, std::span<const std::uint8_t>& out);
    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Blocking whole-buffer send; false on error or a closed peer.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);

// Sends one frame whose payload is the concatenation of `parts`, gathered by the kernel: no
// copy of a transfer's data into an intermediate frame. `passFd`, when not -1, travels with
// the frame as SCM_RIGHTS.
bool sendFrame(int fd, std::uint8_t typeOrStatus,
               std::initializer_list<std::span<const std::uint8_t>> parts, int passFd = -1);

// Buffered frame reader: one recv takes in whatever the peer has sent, so frames that arrive
// together (a close followed by the next open) cost one system call between them.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;
    // The next frame. `payload` stays valid until the next call. False on end of stream, an
    // error, or a length of 0 or above limitFor(type).
    bool next(std::uint8_t& typeOrStatus, std::span<std::uint8_t>& payload,
              const std::function<std::uint32_t(std::uint8_t)>& limitFor);

    // The descriptor that came with the frames read so far (the last one), or -1; the caller
    // owns it afterwards.
    int takeFd();
    // True when the last next() failed because its socket's bounded wait ran out (boundWaits):
    // the peer is there but did not send in time.
    bool timedOut() const { return timedOut_; }

private:
    bool fill(std::size_t need);
    int fd_;
    bool timedOut_ = false;
    int receivedFd_ = -1;
    std::unique_ptr<std::uint8_t[]> buf_; // capacity_ bytes; only [start_, end_) hold data
    std::size_t capacity_ = 0;
    std::size_t start_ = 0, end_ = 0;
};

// A memory region of kSharedBufferSize bytes shared by a client and the daemon.
class SharedBuffer {
public:
    // A new region; `fd` receives its descriptor to send (the caller closes it). nullptr when
    // the system has none to give.
    static std::unique_ptr<SharedBuffer> create(int& fd);
    // Maps a region a client sent; nullptr when it is not a region of the expected size.
    static std::unique_ptr<SharedBuffer> map(int fd);
    ~SharedBuffer();
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;
    // The data slots, kDataSlots of kMaxData bytes each, one after another.
    std::span<std::uint8_t> data() { return {base_, kDataRegionSize}; }
    Channel& channel() { return *reinterpret_cast<Channel*>(base_ + kChannelOffset); }

private:
    explicit SharedBuffer(std::uint8_t* base) : base_(base) {}
    std::uint8_t* base_;
};

// Polls `ready` for up to about `spin`; true as soon as it holds.
bool pollFor(const std::function<bool()>& ready, std::chrono::nanoseconds spin);

// Connects to a Unix socket; -1 and `error` on failure. With a `bound`, every wait on the
// socket is bounded (boundWaits), the connection's own included: a daemon that has stopped
// (its backlog full) is told from one that is not there.
int connectUnix(const std::string& path, std::string& error,
                std::chrono::milliseconds bound = std::chrono::milliseconds(0));

// Bounds every later wait to receive on `fd` or to send on it to `bound` (0: no bound): such a
// wait that runs out fails with EAGAIN. For a client, whose every wait is for the daemon's
// answer; the daemon waits on idle clients without a bound.
bool boundWaits(int fd, std::chrono::milliseconds bound);

// Whether a send or receive that just failed did so because its bounded wait ran out.
bool waitRanOut(int error);

} // namespace kov::emu::wire
