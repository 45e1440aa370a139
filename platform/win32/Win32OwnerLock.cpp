#include "platform/OwnerLock.h"

#include "platform/win32/WideText.h"

#include "platform/win32/WindowsApi.h"

namespace kov {
namespace {

class FileMark final : public OwnerLock {
public:
    explicit FileMark(HANDLE file) : file_(file) {}
    ~FileMark() override { CloseHandle(file_); } // the file goes with the handle

private:
    HANDLE file_;
};

} // namespace

std::unique_ptr<OwnerLock> takeOwnerLock(const std::filesystem::path& file, bool& held,
                                         std::string& error) {
    held = false;
    // Shared with nobody: every other open fails while the mark is held. Not inherited by the
    // programs the holder starts.
    const HANDLE handle =
        CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        held = why == ERROR_SHARING_VIOLATION;
        if (!held)
            error = "cannot open " + file.string() + ": " + win32::errorText(why);
        return nullptr;
    }
    return std::make_unique<FileMark>(handle);
}

bool ownerLockHeld(const std::filesystem::path& file) {
    // Asking for data access: an open that asks for none passes whatever the holder shares.
    const HANDLE handle = CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

} // namespace kov
