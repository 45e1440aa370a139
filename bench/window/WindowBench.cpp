// The window thread during a copy: the mirror duplicate of a 1 GiB disk on a real-time window
// thread, with a probe posting to it every millisecond; the longest time it went without
// processing events.
#include "bench/common/Duplicate.h"

#include <cstdio>
#include <string>

using namespace kov::bench;

int main() {
    std::string error;
    const DuplicateFigures f = timeDuplicate("kov-window-bench", (1u << 21) + 4096, true, error);
    if (f.ours < 0) {
        std::fprintf(stderr, "the duplicate failed %s\n", error.c_str());
        return 1;
    }
    std::printf("mirror duplicate on a real-time window thread: %.1f MB/s\n",
                f.sectors / 2048.0 / f.ours);
    std::printf("longest window-thread gap: %.1f ms (goal: 16 ms)\n", f.longestGapMs);
    return 0;
}
