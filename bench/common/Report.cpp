/*
 * Prints one engine's block and flushes it at once.
 */
#include "bench/common/Report.h"

#include <cstdio>

namespace kov::bench {

void printEngine(const std::string& name, double megabytes, double ours, double dd) {
    std::printf("== %s (%.0f MiB)\n", name.c_str(), megabytes);
    std::printf("ours: %8.1f MB/s  %7.2f s\n", megabytes / ours, ours);
    std::printf("dd:   %8.1f MB/s  %7.2f s\n", megabytes / dd, dd);
    // With dd at 3 s and ours at 2 s this prints 1.50.
    std::printf("ratio: %.2f\n", dd / ours);
    std::fflush(stdout);
}

} // namespace kov::bench
