#pragma once
// Open-file-description locks on a whole file (F_OFD_*): owned by the open file, not the
// process, so one program can hold several and ask about its own, and dropped by the kernel
// when the file's last descriptor closes, also when the holder dies by SIGKILL.
#include <fcntl.h>
#include <unistd.h>

namespace kov::posix {

inline struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether a lock of `type` on the file of `fd` would conflict with one another open file
// holds. Asking takes no lock, so several programs asking at once all see the truth.
inline bool wholeFileLockConflicts(int fd, short type) {
    struct flock probe = wholeFile(type);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// An open file that holds a lock of its own: closing it lets the lock go.
class LockedFile {
public:
    explicit LockedFile(int fd) : fd_(fd) {}
    ~LockedFile() { ::close(fd_); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

private:
    int fd_;
};

} // namespace kov::posix
