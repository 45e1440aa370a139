// The mirror duplicate and the stripe split through the socket transport, against dd bs=64K
// copying the same amount between the same image files.
#include "bench/common/BenchServices.h"
#include "bench/common/Dd.h"
#include "bench/common/Duplicate.h"
#include "bench/common/EngineRun.h"
#include "bench/common/Report.h"
#include "bench/common/ServedMachine.h"
#include "raid/copy/StripeSplit.h"

#include <cstdio>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kDiskSectors = (1u << 21) + 4096; // a little over 1 GiB

// Disk 0 split over disks 0 and 1 in 64 KiB blocks: the data beyond the first block moves.
// dd copies as much from disk 0's image into disk 1's.
bool timeSplit(std::string& error) {
    ServedMachine served;
    if (!served.open("kov-split-bench", fourDiskMachine(kDiskSectors), error))
        return false;
    served.machine->fillDisk({0, 0, 0}, 42);
    if (!served.connect(error))
        return false;
    BenchServices platform(*served.io);
    RaidInventory& inventory = platform.inventory;
    runDd("if=" + served.diskImage(0) + " of=/dev/null", kDiskSectors / 128);
    allocateInPlace(served.diskImage(1), kDiskSectors / 128); // both sides overwrite it

    CreateRequest stripe;
    if (!twoDiskRequest(inventory, kTypeRaid0, 128, stripe, error))
        return false;
    const std::uint32_t sectors = kDiskSectors - 63 - 16;
    double ours = -1;
    settleBeforeTiming(served.dir.string());
    {
        EngineRun run(inventory, platform.box);
        StripeSplit engine(run.context(), stripe);
        if (engine.initDialog()) {
            const double t = run.timeToEnd(engine);
            ours = engine.succeeded() ? t : -1;
        }
    }
    settleBeforeTiming(served.dir.string());
    const double dd = ddCopy(served.diskImage(0), served.diskImage(1), sectors / 128);
    if (ours < 0 || dd < 0) {
        error = "the split failed";
        return false;
    }
    printEngine("stripe split", sectors / 2048.0, ours, dd);
    return true;
}

} // namespace

int main() {
    std::string error;
    const DuplicateFigures dup = timeDuplicate("kov-duplicate-bench", kDiskSectors, false, error);
    if (dup.ours < 0 || dup.dd < 0) {
        std::fprintf(stderr, "the duplicate failed %s\n", error.c_str());
        return 1;
    }
    printEngine("mirror duplicate", dup.sectors / 2048.0, dup.ours, dup.dd);
    if (!timeSplit(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
