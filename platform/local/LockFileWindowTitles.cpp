#include "platform/local/LockFileWindowTitles.h"

#include "platform/posix/WholeFileLocks.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kov {

namespace {

// Open-file-description locks on the whole file (WholeFileLocks.h): one program can hold
// several titles and query its own.
using posix::wholeFile;

class FileRegistration final : public TitleRegistration {
public:
    explicit FileRegistration(int fd) : file_(fd) {} // closing it releases the lock

private:
    posix::LockedFile file_;
};

} // namespace

std::filesystem::path LockFileWindowTitles::defaultDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::filesystem::path(runtime) / "kovraid-titles";
    return std::filesystem::path("/tmp") / ("kovraid-titles-" + std::to_string(::getuid()));
}

LockFileWindowTitles::LockFileWindowTitles(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

bool LockFileWindowTitles::ready() {
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(directory_.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

std::filesystem::path LockFileWindowTitles::fileOf(std::string_view title) const {
    // Hex keeps every title exact (case, blanks, slashes) and a valid file name.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "t-";
    for (unsigned char c : title) {
        name += kDigits[c >> 4];
        name += kDigits[c & 15];
    }
    return directory_ / name;
}

bool LockFileWindowTitles::exists(std::string_view title) {
    if (!ready())
        return false;
    const int fd = ::open(fileOf(title).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never announced
    // A write lock would conflict exactly while a window holds its read lock.
    const bool held = posix::wholeFileLockConflicts(fd, F_WRLCK);
    ::close(fd);
    return held;
}

std::unique_ptr<TitleRegistration> LockFileWindowTitles::announce(std::string_view title) {
    // Names longer than a file name allows cannot be announced.
    if (title.size() > 120 || !ready())
        return nullptr;
    // Close-on-exec: a child the program starts must not keep its window's title alive.
    const int fd = ::open(fileOf(title).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    struct flock lock = wholeFile(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileRegistration>(fd);
}

} // namespace kov
