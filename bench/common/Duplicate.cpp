/*
 * Times the engine's mirror copy and then dd over the same two images. The order matters: the
 * source is filled, both images are warmed, and the caches are settled before each timed side.
 * Early returns leave both times at -1, with error set only by the steps that take it.
 */
#include "bench/common/Duplicate.h"

#include "bench/common/BenchServices.h"
#include "bench/common/Dd.h"
#include "bench/common/EngineRun.h"
#include "bench/common/ServedMachine.h"
#include "bench/common/WindowGap.h"
#include "library/RaidInventory.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/pages/CreateArray.h"

#include <optional>

namespace kov::bench {

bool twoDiskRequest(RaidInventory& inventory, std::uint8_t type, std::uint32_t blockSize,
                    CreateRequest& request, std::string& error) {
    request.controller = 0;
    request.type = type;
    request.setId = ChooseSetId(inventory, type);
    request.blockSize = blockSize;
    request.memberCount = 2;
    // A disk's number is its port times 4, so 0 and 4 are ports 0 and 1; 0xFF marks the unused
    // places.
    request.members = {0, 4, 0xFF, 0xFF};
    ComputeCapacity(inventory, request);
    if (!CheckSourceFits(inventory, request)) {
        error = "the array's disks do not fit";
        return false;
    }
    return true;
}

DuplicateFigures timeDuplicate(const std::string& name, std::uint32_t diskSectors, bool probeWindow,
                               std::string& error, bool journaled) {
    DuplicateFigures f;
    ServedMachine served;
    if (!served.open(name, fourDiskMachine(diskSectors), error))
        return f;
    served.machine->fillDisk({0, 0, 0}, 40);
    if (!served.connect(error))
        return f;
    BenchServices platform(*served.io);
    RaidInventory& inventory = platform.inventory;
    // Warm the page cache for both sides; the target written once, so that the copy and dd
    // both overwrite it.
    runDd("if=" + served.diskImage(0) + " of=/dev/null", (diskSectors + 127) / 128);
    // Sectors are rounded up to dd's 64 KiB blocks of 128 sectors: 129 sectors make 2 blocks.
    allocateInPlace(served.diskImage(1), (diskSectors + 127) / 128);

    CreateRequest mirror;
    if (!twoDiskRequest(inventory, kTypeRaid1, 0, mirror, error))
        return f;
    f.sectors = mirror.dataSize - 16; // the engine leaves the last 16 sectors
    settleBeforeTiming(served.dir.string());
    {
        // The probe measures waits in wall time, so it needs a loop on real time; otherwise
        // virtual time skips the timer waits.
        EngineRun run(inventory, platform.box,
                      probeWindow ? EventLoop::Time::Real : EventLoop::Time::Virtual, journaled);
        MirrorDuplicate engine(run.context(), mirror);
        if (!engine.initDialog())
            return f;
        std::optional<WindowGapProbe> probe;
        if (probeWindow) {
            // Only while the copy runs: the waits before it are timers, not stalls.
            engine.start();
            // Testing for the ended dialog too keeps a copy that fails before it starts from
            // hanging this wait.
            run.loop.runUntil([&] { return engine.job()->running != 0 || run.view.ended; });
            probe.emplace(run.loop);
            const auto t = WallClock::now();
            run.loop.runUntil([&] { return run.view.ended; });
            f.ours = seconds(t);
            f.longestGapMs = probe->longestMs();
        } else {
            f.ours = run.timeToEnd(engine);
        }
        // A dialog that ended without success also has a measured time, which must not count as a
        // figure.
        if (!engine.succeeded())
            f.ours = -1;
        // Joins the probe thread while the loop it posts to still exists.
        probe.reset();
    }
    settleBeforeTiming(served.dir.string());
    f.dd = ddCopy(served.diskImage(0), served.diskImage(1), (f.sectors + 127) / 128);
    return f;
}

} // namespace kov::bench
