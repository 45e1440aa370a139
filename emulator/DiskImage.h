#pragma once
// A disk's sectors in a sparse image file. Reads and writes are positioned (pread/pwrite),
// so several threads may transfer at once; an all-zero write punches a hole instead of
// allocating space. A write is on the file (the host's page cache) before it returns; one cut
// short by the daemon's death may be done in part, in whole pages and so whole sectors, as on a
// disk that loses power during a command.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <sys/types.h>

namespace kov::emu {

inline constexpr std::size_t kSectorSize = 512;

class DiskImage {
public:
    // Opens (creating it sparse when missing, mode 0600) an image of `sectors` sectors. An
    // existing file shorter than that is extended sparsely, and one that others may read is
    // made private; anything but a regular file is refused. nullptr and a message on failure.
    static std::unique_ptr<DiskImage> open(const std::filesystem::path& path, std::uint64_t sectors,
                                           std::string& error);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    std::uint64_t sectors() const { return sectors_; }
    // Whole sectors; false when outside the image or on an I/O error.
    bool read(std::uint64_t lba, std::span<std::uint8_t> buffer) const;
    bool write(std::uint64_t lba, std::span<const std::uint8_t> buffer);
    // Every sector back to zero, without allocating space: a new disk in the old one's place.
    bool wipe();
    // Whole sectors from this image to `target` (this one too) inside the kernel: the data
    // never passes through the caller. A source range that is all hole leaves a hole, as a
    // write of zeros does. False when a range lies outside its image, the two overlap, or
    // the host cannot copy it (part of the target may then hold the source's sectors).
    bool copyTo(std::uint64_t lba, DiskImage& target, std::uint64_t targetLba,
                std::size_t bytes) const;

private:
    DiskImage(int fd, std::uint64_t sectors) : fd_(fd), sectors_(sectors) {}
    // Whether the whole sectors of `bytes` at `lba` lie inside the image; `offset` receives the
    // byte offset of `lba`.
    bool inRange(std::uint64_t lba, std::size_t bytes, off_t& offset) const;
    // Whether [from, from + length) holds data: yes inside the last data extent found,
    // otherwise asked of the file. -1 when the file cannot tell.
    int holdsData(off_t from, off_t length) const;
    int fd_;
    std::uint64_t sectors_;
    // The last extent the file reported as data, [dataFrom_, dataTo_). Only ever a claim of
    // data, never of a hole: when a write or punch, ours or another process's, has changed the
    // file since, a stale (or, between two threads, torn) extent makes a copy move zeros where
    // it could have left a hole, and never loses a byte.
    mutable std::atomic<off_t> dataFrom_{0};
    mutable std::atomic<off_t> dataTo_{0};
};

// Creates or extends the file sparsely to `sectors` sectors without opening it for use.
bool createSparseImage(const std::filesystem::path& path, std::uint64_t sectors,
                       std::string& error);

} // namespace kov::emu
