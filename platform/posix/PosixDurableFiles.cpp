#include "platform/DurableFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kov {
namespace {

std::string failed(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The directory entry of a rename or unlink lasts only once the directory is flushed.
bool syncDirectoryOf(const std::filesystem::path& file) {
    const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

bool replaceFileDurably(const std::filesystem::path& file, std::span<const char> contents,
                        std::string& reason) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    // A fresh file: whatever a crash or someone else left under that name (a FIFO would block
    // the open, a link would be written through) is not written to.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        reason = failed("creating the temporary file");
        return false;
    }
    bool ok = writeAll(fd, contents);
    if (!ok)
        reason = failed("writing");
    else if (!(ok = ::fsync(fd) == 0))
        reason = failed("flushing");
    const int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        reason = failed("closing");
    }
    errno = saved;
    if (ok && !(ok = ::rename(temporary.c_str(), file.c_str()) == 0))
        reason = failed("moving the temporary file over it");
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (!syncDirectoryOf(file)) {
        reason = failed("flushing its folder");
        return false;
    }
    return true;
}

bool readDurableFile(const std::filesystem::path& file, std::size_t limit, std::string& contents,
                     std::string& reason) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return false;
    }
    contents.clear();
    std::array<char, 4096> chunk{};
    ssize_t n = 0;
    while (contents.size() < limit &&
           (n = ::read(fd, chunk.data(), std::min(chunk.size(), limit - contents.size()))) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        contents.append(chunk.data(), static_cast<std::size_t>(n));
    }
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    if (error != 0) {
        reason = std::strerror(error);
        return false;
    }
    return true;
}

bool removeFileDurably(const std::filesystem::path& file, std::string& reason) {
    if (::unlink(file.c_str()) != 0) {
        if (errno == ENOENT)
            return true;
        reason = failed("removing");
        return false;
    }
    // The file is gone; a folder that cannot be flushed is not reported, as the caller could
    // do nothing to make the removal last.
    syncDirectoryOf(file);
    return true;
}

} // namespace kov
