#pragma once
// Wall-clock timing for the benchmarks.
#include <chrono>

namespace kov::bench {

using WallClock = std::chrono::steady_clock;

// Seconds since `from`.
inline double seconds(WallClock::time_point from) {
    return std::chrono::duration<double>(WallClock::now() - from).count();
}

} // namespace kov::bench
