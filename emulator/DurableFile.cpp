/*
 * Stores contents by writing a sibling temporary file, flushing it and renaming it into place.
 * Each step runs only if the one before succeeded, and a failure returns false with a message in
 * `error`.
 */
#include "emulator/DurableFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kov::emu {
namespace {

bool writeAllTo(int fd, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: 10 bytes taken as 6 and then 4 need two turns.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool replaceFileDurably(const std::filesystem::path& file, std::span<const char> contents,
                        std::string& error) {
    const std::filesystem::path temp = file.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temp.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool written = writeAllTo(fd, contents) && ::fsync(fd) == 0;
    // close may overwrite errno, so the write or fsync error is kept for the message.
    const int saved = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        error = "cannot store " + file.string() + ": " + std::strerror(written ? errno : saved);
        ::unlink(temp.c_str());
        return false;
    }
    const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dirFd >= 0 && ::fsync(dirFd) == 0;
    if (dirFd >= 0)
        ::close(dirFd);
    // The rename has already happened here, so false at this point does not mean that the old
    // contents are still in place.
    if (!synced) {
        error = "cannot flush the directory of " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kov::emu
