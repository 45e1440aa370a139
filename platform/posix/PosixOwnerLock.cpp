#include "platform/OwnerLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kov {
namespace {

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

class FileMark final : public OwnerLock {
public:
    explicit FileMark(int fd) : fd_(fd) {}
    ~FileMark() override { ::close(fd_); } // the lock goes with the open file

private:
    int fd_;
};

} // namespace

std::unique_ptr<OwnerLock> takeOwnerLock(const std::filesystem::path& file, bool& held,
                                         std::string& error) {
    held = false;
    // Close-on-exec: a program the holder starts must not keep the mark alive.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        ::close(fd);
        held = why == EAGAIN || why == EACCES;
        if (!held)
            error = "cannot lock " + file.string() + ": " + std::strerror(why);
        return nullptr;
    }
    return std::make_unique<FileMark>(fd);
}

bool ownerLockHeld(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Asking takes no lock: a write lock would conflict exactly while a holder has the mark.
    struct flock probe = wholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace kov
