// How the mirror duplicate's time grows with the disk: 256 MiB, 1 GiB and 4 GiB disks, each
// against dd copying as much. The time per GiB should stay the same. The 4 GiB copy runs once
// more without its journal: the journal's durable updates are the copy's only writes that wait
// for the disk, and at the end of a large copy they queue behind the kernel's write-back.
#include "bench/common/Duplicate.h"
#include "bench/common/Report.h"

#include <cstdio>
#include <string>

using namespace kov::bench;

int main() {
    std::string line = "duplicate time, 256 MiB -> 1 GiB -> 4 GiB:";
    std::string perGiB = "per GiB:";
    DuplicateFigures last;
    for (const std::uint32_t mib : {256u, 1024u, 4096u}) {
        std::string error;
        const std::uint32_t sectors = mib * 2048 + 4096;
        last = timeDuplicate("kov-scaling-bench", sectors, false, error);
        if (last.ours < 0 || last.dd < 0) {
            std::fprintf(stderr, "the %u MiB duplicate failed %s\n", mib, error.c_str());
            return 1;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, " %.2f s", last.ours);
        line += (mib == 256 ? "" : " ->") + std::string(buf);
        std::snprintf(buf, sizeof buf, " %.2f s", last.ours / (last.sectors / 2097152.0));
        perGiB += buf;
    }
    std::string error;
    const DuplicateFigures bare =
        timeDuplicate("kov-scaling-bench", 4096 * 2048 + 4096, false, error, false);
    if (bare.ours < 0) {
        std::fprintf(stderr, "the 4 GiB duplicate without its journal failed %s\n", error.c_str());
        return 1;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "; without the journal %.2f s",
                  bare.ours / (bare.sectors / 2097152.0));
    perGiB += buf;
    std::printf("%s\n%s\n", line.c_str(), perGiB.c_str());
    printEngine("mirror duplicate, 4 GiB disks", last.sectors / 2048.0, last.ours, last.dd);
    return 0;
}
