#include "bench/common/Duplicate.h"

#include "bench/common/Dd.h"
#include "bench/common/EngineRun.h"
#include "bench/common/ServedMachine.h"
#include "bench/common/WindowGap.h"
#include "library/RaidInventory.h"
#include "library/TransferAllocator.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/pages/CreateArray.h"

#include <optional>

namespace kov::bench {

bool duplicateRequest(RaidInventory& inventory, CreateRequest& mirror, std::string& error) {
    mirror.controller = 0;
    mirror.type = kTypeRaid1;
    mirror.setId = ChooseSetId(inventory, kTypeRaid1);
    mirror.blockSize = 0;
    mirror.memberCount = 2;
    mirror.members = {0, 4, 0xFF, 0xFF};
    ComputeCapacity(inventory, mirror);
    if (!CheckSourceFits(inventory, mirror)) {
        error = "the duplicate's disks do not fit";
        return false;
    }
    return true;
}

DuplicateFigures timeDuplicate(const std::string& name, std::uint32_t diskSectors, bool probeWindow,
                               std::string& error) {
    DuplicateFigures f;
    ServedMachine served;
    if (!served.open(name, fourDiskMachine(diskSectors), error))
        return f;
    served.machine->fillDisk({0, 0, 0}, 40);
    if (!served.connect(error))
        return f;
    ScriptedMessageBox box(MsgAnswer::Yes);
    SystemClock clock;
    HostSystem system;
    TransferAllocator allocator;
    PlatformServices services{*served.io, box, clock, system, allocator};
    RaidInventory inventory(services);
    // Warm the page cache for both sides; the target written once, so that the copy and dd
    // both overwrite it.
    runDd("if=" + served.diskImage(0) + " of=/dev/null", (diskSectors + 127) / 128);
    allocateInPlace(served.diskImage(1), (diskSectors + 127) / 128);

    CreateRequest mirror;
    if (!duplicateRequest(inventory, mirror, error))
        return f;
    f.sectors = mirror.dataSize - 16; // the engine leaves the last 16 sectors
    settleWrites(served.dir.string());
    {
        EngineRun run(inventory, box,
                      probeWindow ? EventLoop::Time::Real : EventLoop::Time::Virtual);
        MirrorDuplicate engine(run.context(), mirror);
        if (!engine.initDialog())
            return f;
        std::optional<WindowGapProbe> probe;
        if (probeWindow) {
            // Only while the copy runs: the waits before it are timers, not stalls.
            engine.start();
            run.loop.runUntil([&] { return engine.job()->running != 0 || run.view.ended; });
            probe.emplace(run.loop);
            const auto t = WallClock::now();
            run.loop.runUntil([&] { return run.view.ended; });
            f.ours = seconds(t);
            f.longestGapMs = probe->longestMs();
        } else {
            f.ours = run.timeToEnd(engine);
        }
        if (!engine.succeeded())
            f.ours = -1;
        probe.reset();
    }
    settleWrites(served.dir.string());
    f.dd = ddCopy(served.diskImage(0), served.diskImage(1), (f.sectors + 127) / 128);
    return f;
}

} // namespace kov::bench
