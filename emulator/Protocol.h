#pragma once
// Frames between kovraid-emu serve and its clients on DIR/driver.sock (see README).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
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
};

enum class Status : std::uint8_t { Ok = 0, Failed = 1, Malformed = 0xFF };

// Little-endian appenders and a bounds-checked reader.
void putU8(std::vector<std::uint8_t>& out, std::uint8_t v);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void putU64(std::vector<std::uint8_t>& out, std::uint64_t v);
void putBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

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

// Starts a frame: reserves the length and writes the type/status byte.
std::vector<std::uint8_t> beginFrame(std::uint8_t typeOrStatus);
// Fills in the length once the payload is complete.
void endFrame(std::vector<std::uint8_t>& frame);

// Blocking whole-buffer socket I/O; false on error or end of stream.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);
bool readAll(int fd, std::span<std::uint8_t> bytes);
// Reads one frame; false on end of stream, error, or a length above `maxLength`.
bool readFrame(int fd, std::uint8_t& typeOrStatus, std::vector<std::uint8_t>& payload,
               std::uint32_t maxLength);

// Sends one frame whose payload is the concatenation of `parts`, gathered by the kernel: no
// copy of a transfer's data into an intermediate frame.
bool sendFrame(int fd, std::uint8_t typeOrStatus,
               std::initializer_list<std::span<const std::uint8_t>> parts);

// Buffered frame reader: one recv takes in whatever the peer has sent, so frames that arrive
// together (a close followed by the next open) cost one system call between them.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    // The next frame. `payload` stays valid until the next call. False on end of stream, an
    // error, or a length of 0 or above limitFor(type).
    bool next(std::uint8_t& typeOrStatus, std::span<std::uint8_t>& payload,
              const std::function<std::uint32_t(std::uint8_t)>& limitFor);

private:
    bool fill(std::size_t need);
    int fd_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0, end_ = 0;
};

// Connects to a Unix socket; -1 and `error` on failure.
int connectUnix(const std::string& path, std::string& error);

} // namespace kov::emu::wire
