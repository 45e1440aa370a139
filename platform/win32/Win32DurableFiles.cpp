#include "platform/DurableFiles.h"

#include "platform/win32/WideText.h"

#include "platform/win32/WindowsApi.h"

#include <algorithm>

namespace kov {
namespace {

std::string failed(const char* step, DWORD code = GetLastError()) {
    return std::string(step) + ": " + win32::errorText(code);
}

bool writeAll(HANDLE file, std::span<const char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace

bool replaceFileDurably(const std::filesystem::path& file, std::span<const char> contents,
                        std::string& reason) {
    const std::wstring target = file.wstring();
    const std::wstring temporary = target + L".tmp";
    // Shared with nobody while it is written; the folder's inherited access rights keep it
    // the user's.
    const HANDLE out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        reason = failed("creating the temporary file");
        return false;
    }
    bool ok = writeAll(out, contents);
    if (!ok)
        reason = failed("writing");
    else if (!(ok = FlushFileBuffers(out) != 0))
        reason = failed("flushing");
    CloseHandle(out);
    // Write-through: the move is on the disk when the call returns, so no flush of the folder
    // is needed (Windows has none).
    if (ok && !(ok = MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0))
        reason = failed("moving the temporary file over it");
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

bool readDurableFile(const std::filesystem::path& file, std::size_t limit, std::string& contents,
                     std::string& reason) {
    // Windows keeps its pipes and devices out of the folders: a file that is not a regular
    // one is a folder, or gone.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        reason = ec ? ec.message() : "not a regular file";
        return false;
    }
    const HANDLE in = CreateFileW(file.wstring().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        reason = failed("opening");
        return false;
    }
    contents.assign(limit, '\0');
    std::size_t done = 0;
    bool ok = true;
    while (done < limit) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(limit - done, 1u << 20));
        if (!(ok = ReadFile(in, contents.data() + done, chunk, &got, nullptr) != 0) || got == 0)
            break;
        done += got;
    }
    if (!ok)
        reason = failed("reading");
    CloseHandle(in);
    contents.resize(done);
    return ok;
}

bool removeFileDurably(const std::filesystem::path& file, std::string& reason) {
    if (DeleteFileW(file.wstring().c_str()))
        return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return true;
    reason = failed("removing", code);
    return false;
}

} // namespace kov
