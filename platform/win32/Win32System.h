#pragma once
// System on Windows: the version the kernel reports (RtlGetVersion, which no compatibility
// shim alters) and IsWow64Process, looked up by name in kernel32 at run time.
#include "platform/System.h"

namespace kov::win32 {

class Win32System final : public System {
public:
    OsVersion osVersion() override;
    bool isWow64Process() override;
};

} // namespace kov::win32
