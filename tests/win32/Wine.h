#pragma once
// Whether the tests run under wine rather than on Windows: wine's ntdll exports its version.
#include "platform/win32/WindowsApi.h"

namespace kov::test {

inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace kov::test
