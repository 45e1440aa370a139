#include "platform/OwnerLock.h"

#include "platform/posix/WholeFileLocks.h"

#include <cerrno>
#include <cstring>

namespace kov {
namespace {

using posix::wholeFile;

// The lock goes with the open file.
class FileMark final : public OwnerLock {
public:
    explicit FileMark(int fd) : file_(fd) {}

private:
    posix::LockedFile file_;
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
    // A write lock would conflict exactly while a holder has the mark.
    const bool held = posix::wholeFileLockConflicts(fd, F_WRLCK);
    ::close(fd);
    return held;
}

} // namespace kov
