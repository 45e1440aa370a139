#include "platform/win32/Win32System.h"

#include "platform/win32/WindowsApi.h"

namespace kov::win32 {
namespace {

// The two functions by name; GetProcAddress hands back a generic pointer.
template <class Function> Function lookUp(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    return handle
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)))
               : nullptr;
}

} // namespace

OsVersion Win32System::osVersion() {
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (const auto get = lookUp<RtlGetVersion>(L"ntdll", "RtlGetVersion"); get && get(&info) == 0)
        return {info.dwMajorVersion, info.dwMinorVersion};
    return {};
}

bool Win32System::isWow64Process() {
    using IsWow64Process = BOOL(WINAPI*)(HANDLE, BOOL*);
    const auto query = lookUp<IsWow64Process>(L"kernel32", "IsWow64Process");
    BOOL wow64 = FALSE;
    // Without the function the process counts as a native one.
    return query && query(GetCurrentProcess(), &wow64) && wow64;
}

} // namespace kov::win32
