// The rebuilds and the synchronisation through the socket transport, against dd bs=64K moving
// the same amount between the same image files: for the mirror copies one dd per pair from
// source to target, for RAID 5 dd reading each survivor and dd writing the new disk, one after
// another. Also the xor of the RAID 5 rebuild on its own.
#include "bench/common/BenchServices.h"
#include "bench/common/Dd.h"
#include "bench/common/EngineRun.h"
#include "bench/common/Report.h"
#include "bench/common/ServedMachine.h"
#include "library/RaidInventory.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/Raid5Math.h"
#include "raid/copy/Rebuild.h"
#include "raid/copy/RebuildPairCopy.h"
#include "raid/copy/Synchronize.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

using namespace kov;
using namespace kov::bench;

namespace {

constexpr std::uint32_t kDiskSectors = (1u << 21) + 4096; // a little over 1 GiB

double runDd(const std::string& from, const std::string& to, std::uint32_t sectors) {
    return ddCopy(from, to, (sectors + 127) / 128);
}

// One engine's figures: sectors moved, our time, dd's time; -1 times when a step failed.
struct Figures {
    std::uint32_t sectors = 0;
    double ours = -1;
    double dd = -1;
    bool ok() const { return ours > 0 && dd > 0; }
};

// A served machine of four R2 disks whose sources are filled, with one array of `type` on the
// disks of `ports` (the first one the source).
struct Bench {
    ServedMachine served;
    std::unique_ptr<BenchServices> platform; // once connected; gone before the connection

    ~Bench() { platform.reset(); }

    std::string image(int p) const { return served.diskImage(p); }

    bool open(const std::string& name, const std::vector<int>& filled, std::string& error) {
        if (!served.open("kov-rebuild-bench-" + name, fourDiskMachine(kDiskSectors), error))
            return false;
        for (int p : filled)
            served.machine->fillDisk({0, p, 0}, 70 + static_cast<std::uint64_t>(p));
        if (!served.connect(error))
            return false;
        platform = std::make_unique<BenchServices>(*served.io);
        return true;
    }

    // Every image read and written once (its contents kept): the page cache warm, and the
    // blank targets allocated, so that the engine and dd both overwrite them. Then written
    // back, as before each timed side.
    void warm() {
        for (int p = 0; p < 4; ++p)
            allocateInPlace(image(p), (kDiskSectors + 127) / 128);
        settleBeforeTiming(served.dir.string());
    }

    // Creates the array and reloads; false when the creation failed.
    bool create(std::uint32_t type, const std::vector<int>& ports) {
        SingleDiskTable table;
        if (!CollectSingleDisks(platform->inventory, table))
            return false;
        for (auto& e : table.entries)
            for (std::size_t k = 0; k < ports.size(); ++k)
                if (e.disk == ports[k] * 4)
                    e.role = k == 0 ? kRoleSource : kRoleDestination;
        CreateRequest request = BuildCreateRequest(platform->inventory, table, type, 128,
                                                   ChooseSetId(platform->inventory, type));
        ComputeCapacity(platform->inventory, request);
        if (CreateArray(platform->inventory, request) != CreateResult::Created)
            return false;
        while (!RefreshAfterChange(platform->inventory))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    void reload() {
        platform->inventory.mapPhysicalDrive(0);
        platform->inventory.refreshController(0, false);
    }
    int arrayOf(int port) const {
        return platform->inventory.controllers[0]
            .disks[static_cast<std::size_t>(port * 4)]
            .arrayIndex;
    }

    // The array broken: the member on `lostPort` replaced by a blank disk (its configuration
    // sector zeroed while it is pulled). Returns the broken array's index, or -1.
    int breakArray(std::uint32_t type, const std::vector<int>& ports, int lostPort) {
        if (!create(type, ports))
            return -1;
        const std::vector<std::uint8_t> zero(512);
        served.machine->unplug({0, lostPort, 0}, false);
        served.machine->writeDisk({0, lostPort, 0}, kDiskSectors - 16, zero);
        served.machine->plug({0, lostPort, 0});
        reload();
        return arrayOf(lostPort == ports[0] ? ports[1] : ports[0]);
    }

    // dd along the pairs a mirror copy moved; sets the sectors moved.
    double ddPairs(const CopyJob& job, int pairs, Figures& f) {
        const auto lengths = MirrorPairLengths(job);
        double total = 0;
        f.sectors = 0;
        for (int k = 0; k < pairs; ++k) {
            const auto i = static_cast<std::size_t>(k);
            const double t =
                runDd(image(job.sources[i].port), image(job.targets[i].port), lengths[i]);
            if (t < 0)
                return -1;
            total += t;
            f.sectors += lengths[i];
        }
        return total;
    }
};

// A broken mirror (RAID 1 on ports 0 and 1, or RAID 0+1 on all four) rebuilt onto a blank
// disk in the lost member's place.
Figures mirrorRebuild(std::uint32_t type, std::string& error) {
    Figures f;
    Bench b;
    const bool raid01 = type == kTypeRaid01;
    const std::vector<int> ports = raid01 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1};
    const int lost = raid01 ? 3 : 1;
    std::vector<int> filled = ports;
    std::erase(filled, lost);
    if (!b.open(raid01 ? "raid01" : "raid1", filled, error))
        return f;
    const int a = b.breakArray(type, ports, lost);
    if (a < 0)
        return f;
    b.warm();
    EngineRun run(b.platform->inventory, b.platform->box);
    Rebuild engine(run.context(), a);
    if (!engine.initialise() || !engine.addDisk(static_cast<std::uint8_t>(lost * 4)))
        return f;
    const double ours = run.timeToEnd(engine);
    f.ours = engine.succeeded() ? ours : -1;
    settleBeforeTiming(b.served.dir.string());
    f.dd = b.ddPairs(*engine.job(), raid01 ? 2 : 1, f);
    return f;
}

// A RAID 1 made non-sync the way the driver does it (a member pulled and plugged in again),
// then synchronised.
Figures synchronisation(std::string& error) {
    Figures f;
    Bench b;
    if (!b.open("sync", {0, 1}, error) || !b.create(kTypeRaid1, {0, 1}))
        return f;
    b.served.machine->unplug({0, 1, 0}, false);
    b.served.machine->plug({0, 1, 0});
    b.reload();
    const int a = b.arrayOf(0);
    SyncPairs pairs;
    if (a < 0 || !PickSyncPairs(b.platform->inventory, 0, a, pairs))
        return f;
    b.warm();
    EngineRun run(b.platform->inventory, b.platform->box);
    Synchronize engine(run.context(), a, pairs);
    if (!engine.initialise())
        return f;
    const double ours = run.timeToEnd(engine);
    f.ours = engine.succeeded() ? ours : -1;
    settleBeforeTiming(b.served.dir.string());
    f.dd = b.ddPairs(*engine.job(), 1, f);
    return f;
}

// RAID 5 on ports 0 to 2, the member on port 2 rebuilt; dd reads both survivors and writes
// the new disk.
Figures raid5Rebuild(std::string& error) {
    Figures f;
    Bench b;
    if (!b.open("raid5", {0, 1}, error))
        return f;
    const int a = b.breakArray(kTypeRaid5, {0, 1, 2}, 2);
    if (a < 0)
        return f;
    b.warm();
    EngineRun run(b.platform->inventory, b.platform->box);
    Rebuild engine(run.context(), a);
    if (!engine.initialise() || !engine.addDisk(8))
        return f;
    f.sectors = engine.job()->totalSectors;
    const double ours = run.timeToEnd(engine);
    f.ours = engine.succeeded() ? ours : -1;
    settleBeforeTiming(b.served.dir.string());
    const double r0 = runDd(b.image(0), "/dev/null", f.sectors);
    const double r1 = runDd(b.image(1), "/dev/null", f.sectors);
    const double w2 = runDd("/dev/zero", b.image(2), f.sectors);
    f.dd = (r0 < 0 || r1 < 0 || w2 < 0) ? -1 : r0 + r1 + w2;
    return f;
}

// GB/s of the reconstruction's xor of two 64 KiB chunks (bytes of result): the best of many
// short rounds, so that a moment of load on the machine does not decide the figure.
double xorSpeed() {
    std::vector<std::uint8_t> a(65536), b(65536), x(65536);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i * 7);
        b[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    constexpr int kChunks = 1024; // 64 MiB of result a round
    double best = 1e9;
    for (int round = 0; round < 40; ++round) {
        const auto t = WallClock::now();
        for (int i = 0; i < kChunks; ++i) {
            XorOf(x, a, b);
            a[static_cast<std::size_t>(i) & 0xFFFF] ^= x[0]; // keep every round's work live
        }
        best = std::min(best, seconds(t));
    }
    return kChunks * 65536.0 / best / 1e9;
}

bool report(const char* name, const Figures& f) {
    if (!f.ok()) {
        std::fprintf(stderr, "%s failed\n", name);
        return false;
    }
    printEngine(name, f.sectors / 2048.0, f.ours, f.dd);
    return true;
}

} // namespace

// With arguments, only the benchmarks named (raid1, raid01, sync, xor, raid5) run: a profile
// of one engine then holds nothing else.
int main(int argc, char** argv) {
    const std::vector<std::string_view> only(argv + 1, argv + argc);
    const auto wanted = [&](std::string_view name) {
        return only.empty() || std::ranges::find(only, name) != only.end();
    };
    std::string error;
    bool ok = true;
    if (wanted("raid1"))
        ok = report("RAID 1 rebuild", mirrorRebuild(kTypeRaid1, error)) && ok;
    if (wanted("raid01"))
        ok = report("RAID 0+1 rebuild", mirrorRebuild(kTypeRaid01, error)) && ok;
    if (wanted("sync"))
        ok = report("synchronisation", synchronisation(error)) && ok;
    if (wanted("xor"))
        std::printf("xor (RAID 5 reconstruction): %.1f GB/s\n", xorSpeed());
    if (wanted("raid5"))
        ok = report("RAID 5 rebuild (dd: read the survivors, write the new disk)",
                    raid5Rebuild(error)) &&
             ok;
    if (!error.empty())
        std::fprintf(stderr, "%s\n", error.c_str());
    return ok ? 0 : 1;
}
