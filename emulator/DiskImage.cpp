#include "emulator/DiskImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kov::emu {
namespace {

bool allZero(std::span<const std::uint8_t> bytes) {
    // Word-sized scan; buffers are whole sectors, so the tail loop is short.
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        // memcpy reads the word whatever the buffer's alignment.
        std::memcpy(&w, bytes.data() + i, 8);
        if (w != 0)
            return false;
    }
    for (; i < bytes.size(); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Byte offset of sector `lba`; false when it does not fit a file offset.
bool byteOffset(std::uint64_t lba, off_t& offset) {
    if (lba > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) / kSectorSize)
        return false;
    offset = static_cast<off_t>(lba * kSectorSize);
    return true;
}

// Opens the image (created 0600: a disk is its owner's alone; an older image readable by
// others is made private), refusing anything but a regular file, and extends it sparsely to
// `sectors` sectors.
int openSized(const std::filesystem::path& path, std::uint64_t sectors, std::string& error) {
    off_t bytes = 0;
    if (!byteOffset(sectors, bytes)) {
        error = "image " + path.string() + ": " + std::to_string(sectors) +
                " sectors are more than a file can hold";
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open image " + path.string() + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "image " + path.string() + " is not a regular file";
        ::close(fd);
        return -1;
    }
    if (((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) ||
        (st.st_size < bytes && ::ftruncate(fd, bytes) != 0)) {
        error = "cannot prepare image " + path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<DiskImage> DiskImage::open(const std::filesystem::path& path, std::uint64_t sectors,
                                           std::string& error) {
    const int fd = openSized(path, sectors, error);
    if (fd < 0)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it. From here on the object owns fd.
    return std::unique_ptr<DiskImage>(new DiskImage(fd, sectors));
}

bool createSparseImage(const std::filesystem::path& path, std::uint64_t sectors,
                       std::string& error) {
    const int fd = openSized(path, sectors, error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

DiskImage::~DiskImage() {
    ::close(fd_);
}

bool DiskImage::inRange(std::uint64_t lba, std::size_t bytes, off_t& offset) const {
    if (bytes % kSectorSize != 0)
        return false;
    const std::uint64_t count = bytes / kSectorSize;
    return lba <= sectors_ && count <= sectors_ - lba && byteOffset(lba, offset);
}

bool DiskImage::read(std::uint64_t lba, std::span<std::uint8_t> buffer) const {
    off_t offset = 0;
    if (!inRange(lba, buffer.size(), offset))
        return false;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) { // beyond the file's end: the image was cut short; reads as zeros
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), 0);
            return true;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DiskImage::write(std::uint64_t lba, std::span<const std::uint8_t> buffer) {
    off_t offset = 0;
    if (!inRange(lba, buffer.size(), offset))
        return false;
    if (allZero(buffer) && ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset,
                                       static_cast<off_t>(buffer.size())) == 0)
        return true;
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pwrite(fd_, buffer.data() + done, buffer.size() - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool DiskImage::copyTo(std::uint64_t lba, DiskImage& target, std::uint64_t targetLba,
                       std::size_t bytes) const {
    off_t from = 0, to = 0;
    if (!inRange(lba, bytes, from) || !target.inRange(targetLba, bytes, to))
        return false;
    const auto length = static_cast<off_t>(bytes);
    if (&target == this && from < to + length && to < from + length)
        return false;
    const int data = holdsData(from, length);
    if (data < 0)
        return false;
    if (data == 0)
        return ::fallocate(target.fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, to, length) == 0;
    while (bytes > 0) {
        const ssize_t n = ::copy_file_range(fd_, &from, target.fd_, &to, bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // an error, or the end of an image cut short: the caller reads instead
            return false;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

int DiskImage::holdsData(off_t from, off_t length) const {
    const auto relaxed = std::memory_order_relaxed;
    // Any overlap with the remembered extent is enough. The initial extent, 0 to 0, is empty and
    // matches nothing.
    if (from < dataTo_.load(relaxed) && dataFrom_.load(relaxed) < from + length)
        return 1;
    // A copy along a disk asks once per extent, not once per chunk: ext4 answers SEEK_DATA
    // from its extent tree, which costs as much as a tenth of the copy.
    const off_t data = ::lseek(fd_, from, SEEK_DATA);
    // ENXIO means no data from this offset to the file's end, so the range is all hole.
    if (data < 0)
        return errno == ENXIO ? 0 : -1;
    if (data >= from + length)
        return 0;
    // lseek moves the descriptor's own position, which does no harm because every transfer here
    // names its offset. A file's end counts as a hole, so the last extent ends there. If this call
    // fails, nothing is remembered, but the answer is still 1.
    const off_t hole = ::lseek(fd_, data, SEEK_HOLE);
    if (hole > data) {
        dataFrom_.store(data, relaxed);
        dataTo_.store(hole, relaxed);
    }
    return 1;
}

bool DiskImage::wipe() {
    off_t bytes = 0;
    return byteOffset(sectors_, bytes) && ::ftruncate(fd_, 0) == 0 && ::ftruncate(fd_, bytes) == 0;
}

} // namespace kov::emu
