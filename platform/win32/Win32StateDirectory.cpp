#include "platform/StateDirectory.h"

#include "platform/win32/WindowsApi.h"

#include <shlobj.h>

#include <cstdlib>

namespace kov {

std::filesystem::path userStateDirectory() {
    wchar_t* folder = nullptr;
    std::filesystem::path path;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK)
        path = folder;
    CoTaskMemFree(folder);
    if (path.empty())
        if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local)
            path = local;
    return path.empty() ? std::filesystem::current_path() : path;
}

} // namespace kov
