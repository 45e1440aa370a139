#pragma once
// Operating-system facts and services the programs ask about, other than devices.
#include <chrono>
#include <cstdint>

namespace kov {

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

class System {
public:
    virtual ~System() = default;
    virtual OsVersion osVersion() = 0;
    // Whether the process is a 32-bit process on a 64-bit system; false when the platform
    // cannot tell (the query function is missing).
    virtual bool isWow64Process() = 0;
};

// Wall clock and waits, injectable so that tests neither sleep nor depend on the date.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC.
    virtual std::uint32_t nowSeconds() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

} // namespace kov
