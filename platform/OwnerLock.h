#pragma once
// A mark that a running program keeps on a file to say "this is mine while I run": taken
// without waiting, dropped when the holder lets go, and by the system when the holder ends in
// any way (a crash, SIGKILL), so no mark outlives its program; a stopped program (SIGSTOP)
// keeps it. Others ask whether it is held without taking it. The copy journals use it to tell
// a copy that still runs from one that was cut short.
//
// POSIX (platform/posix/PosixOwnerLock.cpp): a write lock of the whole file, owned by an open
// file description (F_OFD_SETLK), on a file created when missing (mode 0600); taken and asked
// about with the file's own open, so two holders in one program exclude each other too.
// Windows (platform/win32/Win32OwnerLock.cpp): the file opened with CreateFileW, share mode 0
// and delete-on-close: while it is open every other open fails with ERROR_SHARING_VIOLATION
// (held), and the system closes the handle, and the file goes, when the process ends.
#include <filesystem>
#include <memory>
#include <string>

namespace kov {

class OwnerLock {
public:
    virtual ~OwnerLock() = default; // lets go
};

// Takes the mark on `file`. nullptr when another holder has it (`held` set) or it cannot be
// taken (`error` says why).
std::unique_ptr<OwnerLock> takeOwnerLock(const std::filesystem::path& file, bool& held,
                                         std::string& error);
// Whether some holder has the mark on `file` now; false when the file does not exist.
bool ownerLockHeld(const std::filesystem::path& file);

} // namespace kov
