// The RAID 1 rebuild and the RAID 5 reconstruction through the socket transport, against dd
// bs=64K moving the same amount between the same image files: for RAID 1 one copy from the
// survivor onto the new disk, for RAID 5 reading each survivor and writing the new disk, one
// after another.
#include "bench/common/Dd.h"
#include "bench/common/EngineRun.h"
#include "bench/common/ServedMachine.h"
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/Rebuild.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kDiskSectors = 262144 + 4096; // a little over 128 MiB

double runDd(const std::string& from, const std::string& to, std::uint32_t sectors) {
    return ddCopy(from, to, (sectors + 127) / 128);
}

// A served machine of four R2 disks with one array of `type` on the disks of `members`
// ports; the member on `lostPort` then loses its configuration sector (a blank replacement).
struct Bench {
    ServedMachine served;
    ScriptedMessageBox box{MsgAnswer::Yes};
    SystemClock clock;
    HostSystem system;
    HeapAllocator allocator;
    std::unique_ptr<PlatformServices> services;
    std::unique_ptr<RaidInventory> inventory;

    std::string image(int p) const { return served.diskImage(p); }

    bool open(const std::string& name, std::string& error) {
        if (!served.open("kov-rebuild-bench-" + name, fourDiskMachine(kDiskSectors), error))
            return false;
        for (int p = 0; p < 4; ++p)
            served.machine->fillDisk({0, p, 0}, 70 + static_cast<std::uint64_t>(p));
        if (!served.connect(error))
            return false;
        services = std::make_unique<PlatformServices>(
            PlatformServices{*served.io, box, clock, system, allocator});
        inventory = std::make_unique<RaidInventory>(*services);
        return true;
    }

    // Creates the array, then blanks the configuration sector of the member on `lostPort`
    // while it is pulled. Returns the broken array's index, or -1.
    int breakArray(std::uint32_t type, std::vector<int> ports, int lostPort) {
        SingleDiskTable table;
        if (!CollectSingleDisks(*inventory, table))
            return -1;
        for (auto& e : table.entries)
            for (std::size_t k = 0; k < ports.size(); ++k)
                if (e.disk == ports[k] * 4)
                    e.role = k == 0 ? kRoleSource : kRoleDestination;
        CreateRequest request =
            BuildCreateRequest(*inventory, table, type, 128, ChooseSetId(*inventory, type));
        ComputeCapacity(*inventory, request);
        if (CreateArray(*inventory, request) != CreateResult::Created)
            return -1;
        while (!RefreshAfterChange(*inventory))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::uint32_t configLba = kDiskSectors - 16;
        std::vector<std::uint8_t> zero(512);
        served.machine->unplug({0, lostPort, 0}, false);
        served.machine->writeDisk({0, lostPort, 0}, configLba, zero);
        served.machine->plug({0, lostPort, 0});
        inventory->mapPhysicalDrive(0);
        inventory->refreshController(0, false);
        const int survivor = ports[0] == lostPort ? ports[1] : ports[0];
        return inventory->controllers[0].disks[static_cast<std::size_t>(survivor * 4)].arrayIndex;
    }

    // Wall time from START to the end of the dialog; -1 when it did not succeed.
    double rebuild(int arrayIndex, int newPort, std::uint32_t& sectors) {
        EngineRun run(*inventory, box);
        Rebuild engine(run.context(), arrayIndex);
        if (!engine.initialise() || !engine.addDisk(static_cast<std::uint8_t>(newPort * 4)))
            return -1;
        sectors = engine.job()->totalSectors;
        const double elapsed = run.timeToEnd(engine);
        return engine.succeeded() ? elapsed : -1;
    }
};

} // namespace

int main() {
    std::string error;
    double ourMirror = -1, ddMirror = -1, ourRaid5 = -1, ddRaid5 = -1;
    std::uint32_t mirrorSectors = 0, raid5Sectors = 0;
    {
        Bench b;
        if (!b.open("raid1", error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const int a = b.breakArray(kTypeRaid1, {0, 1}, 1);
        for (int p = 0; p < 4; ++p)
            runDd(b.image(p), "/dev/null", kDiskSectors); // warm the page cache
        ourMirror = a < 0 ? -1 : b.rebuild(a, 1, mirrorSectors);
        ddMirror = runDd(b.image(0), b.image(1), mirrorSectors);
    }
    {
        Bench b;
        if (!b.open("raid5", error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const int a = b.breakArray(kTypeRaid5, {0, 1, 2}, 2);
        for (int p = 0; p < 4; ++p)
            runDd(b.image(p), "/dev/null", kDiskSectors);
        ourRaid5 = a < 0 ? -1 : b.rebuild(a, 2, raid5Sectors);
        const double r0 = runDd(b.image(0), "/dev/null", raid5Sectors);
        const double r1 = runDd(b.image(1), "/dev/null", raid5Sectors);
        const double w2 = runDd("/dev/zero", b.image(2), raid5Sectors);
        ddRaid5 = (r0 < 0 || r1 < 0 || w2 < 0) ? -1 : r0 + r1 + w2;
    }
    if (ourMirror < 0 || ddMirror < 0 || ourRaid5 < 0 || ddRaid5 < 0) {
        std::fprintf(stderr, "a rebuild failed\n");
        return 1;
    }
    const double mirrorMb = mirrorSectors / 2048.0;
    const double raid5Mb = raid5Sectors / 2048.0;
    std::printf("RAID 1 rebuild:         %8.1f MB/s\n", mirrorMb / ourMirror);
    std::printf("dd RAID 1 copy:         %8.1f MB/s\n", mirrorMb / ddMirror);
    std::printf("RAID 5 rebuild:         %8.1f MB/s (of the new member)\n", raid5Mb / ourRaid5);
    std::printf("dd RAID 5 read+write:   %8.1f MB/s (of the new member)\n", raid5Mb / ddRaid5);
    std::printf("ratio: %.2f\n", (ddMirror + ddRaid5) / (ourMirror + ourRaid5));
    return 0;
}
