// The mirror duplicate and the stripe split through the socket transport, against dd bs=64K
// copying the same amount between the same image files.
#include "bench/common/Dd.h"
#include "bench/common/EngineRun.h"
#include "bench/common/ServedMachine.h"
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/StripeSplit.h"
#include "raid/pages/CreateArray.h"

#include <cstdio>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kDiskSectors = 262144 + 4096; // a little over 128 MiB

double runDd(const std::string& from, const std::string& to, std::uint32_t sectors) {
    return ddCopy(from, to, sectors / 128);
}

// Runs one engine on a virtual-time window thread (the waits for the reload cost nothing);
// returns the wall time from START to the end of the dialog, or -1 when it did not succeed.
template <typename Engine>
double runEngine(RaidInventory& inventory, MessageBox& box, const CreateRequest& request) {
    EngineRun run(inventory, box);
    Engine engine(run.context(), request);
    if (!engine.initDialog())
        return -1;
    const double elapsed = run.timeToEnd(engine);
    return engine.succeeded() ? elapsed : -1;
}

} // namespace

int main() {
    std::string error;
    ServedMachine served;
    if (!served.open("kov-copy-bench", fourDiskMachine(kDiskSectors), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int p = 0; p < 4; ++p)
        served.machine->fillDisk({0, p, 0}, 40 + static_cast<std::uint64_t>(p));
    if (!served.connect(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    ScriptedMessageBox box(MsgAnswer::Yes);
    SystemClock clock;
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{*served.io, box, clock, system, allocator};
    auto inventory = std::make_unique<RaidInventory>(services);

    // Warm the page cache for both sides.
    for (int p = 0; p < 4; ++p)
        runDd(served.diskImage(p), "/dev/null", kDiskSectors);

    // Duplicate: disk 0 onto disk 1.
    CreateRequest mirror;
    mirror.controller = 0;
    mirror.type = kTypeRaid1;
    mirror.setId = ChooseSetId(*inventory, kTypeRaid1);
    mirror.blockSize = 0;
    mirror.memberCount = 2;
    mirror.members = {0, 4, 0xFF, 0xFF};
    ComputeCapacity(*inventory, mirror);
    bool ok = CheckSourceFits(*inventory, mirror);
    const std::uint32_t dupSectors = mirror.dataSize - 16;
    const double ourDup = ok ? runEngine<MirrorDuplicate>(*inventory, box, mirror) : -1;
    const double ddDup = runDd(served.diskImage(0), served.diskImage(1), dupSectors);

    // Split: disk 2 over disks 2 and 3, 64K blocks.
    CreateRequest stripe;
    stripe.controller = 0;
    stripe.type = kTypeRaid0;
    stripe.setId = ChooseSetId(*inventory, kTypeRaid0);
    stripe.blockSize = 128;
    stripe.memberCount = 2;
    stripe.members = {8, 12, 0xFF, 0xFF};
    ComputeCapacity(*inventory, stripe);
    ok = CheckSourceFits(*inventory, stripe);
    const std::uint32_t splitSectors = kDiskSectors - 63 - 16;
    const double ourSplit = ok ? runEngine<StripeSplit>(*inventory, box, stripe) : -1;
    const double ddSplit = runDd(served.diskImage(2), served.diskImage(3), splitSectors);

    inventory.reset();
    if (ourDup < 0 || ourSplit < 0 || ddDup < 0 || ddSplit < 0) {
        std::fprintf(stderr, "a copy failed\n");
        return 1;
    }
    const double dupMb = dupSectors / 2048.0;
    const double splitMb = splitSectors / 2048.0;
    std::printf("duplicate:     %8.1f MB/s\n", dupMb / ourDup);
    std::printf("dd duplicate:  %8.1f MB/s\n", dupMb / ddDup);
    std::printf("split:         %8.1f MB/s\n", splitMb / ourSplit);
    std::printf("dd split:      %8.1f MB/s\n", splitMb / ddSplit);
    std::printf("ratio: %.2f\n", (ddDup + ddSplit) / (ourDup + ourSplit));
    return 0;
}
