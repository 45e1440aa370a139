#pragma once
#include "platform/System.h"

namespace kov {

// The system facts of the emulated platform: a current native 64-bit system.
class HostSystem final : public System {
public:
    OsVersion osVersion() override { return {10, 0}; }
    bool isWow64Process() override { return false; }
};

} // namespace kov
