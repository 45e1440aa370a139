// The mirror duplicate and the stripe split through the socket transport, against dd bs=64K
// copying the same amount between the same image files.
#include "emulator/MachineSetup.h"
#include "emulator/Server.h"
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "platform/emulated/MachineConnection.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/StripeSplit.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace kov;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kDiskSectors = 262144 + 4096; // a little over 128 MiB

double seconds(WallClock::time_point from) {
    return std::chrono::duration<double>(WallClock::now() - from).count();
}

class QuietView final : public EngineView {
public:
    explicit QuietView(MessageBox& box) : box_(box) {}
    void setText(int, const std::string&) override {}
    void setProgress(int, int) override {}
    void enableButton(int, bool) override {}
    MsgAnswer showMessage(const MessageBoxRequest& r) override { return box_.show(r); }
    void endDialog() override { ended = true; }
    bool ended = false;

private:
    MessageBox& box_;
};

double runDd(const std::string& from, const std::string& to, std::uint32_t sectors) {
    const auto t = WallClock::now();
    const std::string cmd = "dd if=" + from + " of=" + to +
                            " bs=64K count=" + std::to_string(sectors / 128) +
                            " conv=notrunc status=none";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds(t);
}

// Runs one engine on a virtual-time window thread (the waits for the reload cost nothing);
// returns the wall time from START to the end of the dialog, or -1 when it did not succeed.
template <typename Engine>
double runEngine(RaidInventory& inventory, MessageBox& box, const CreateRequest& request) {
    EventLoop loop(EventLoop::Time::Virtual);
    QuietView view(box);
    EngineContext context{inventory,
                          view,
                          loop,
                          [&loop](TimerTarget& t) { return loop.timersFor(t); },
                          [&inventory] { return RefreshAfterChange(inventory); },
                          nullptr,
                          {}};
    Engine engine(context, request);
    if (!engine.initDialog())
        return -1;
    const auto t = WallClock::now();
    engine.start();
    loop.runUntil([&] { return view.ended; });
    const double elapsed = seconds(t);

    return engine.succeeded() ? elapsed : -1;
}

} // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kov-copy-bench-" + std::to_string(::getpid()));
    emu::MachineConfig config;
    emu::ControllerConfig c;
    c.slot = 0;
    c.family = 2;
    c.ports.resize(4);
    for (int p = 0; p < 4; ++p) {
        emu::DiskConfig d;
        d.image = "disk" + std::to_string(p) + ".img";
        d.serial = "BENCH000000000" + std::to_string(p);
        d.sectors = kDiskSectors;
        c.ports[static_cast<std::size_t>(p)].disk = d;
    }
    config.controllers.push_back(c);
    std::string error;
    if (!emu::createMachine(dir, config, error, true)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto machine = emu::Machine::load(dir, error);
    if (!machine) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    emu::Server server(*machine);
    if (!server.listen(machineSocketPath(dir), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::thread serving([&] { server.run(); });
    for (int p = 0; p < 4; ++p)
        machine->fillDisk({0, p, 0}, 40 + static_cast<std::uint64_t>(p));

    auto io = connectMachine(dir, error);
    ScriptedMessageBox box(MsgAnswer::Yes);
    SystemClock clock;
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{*io, box, clock, system, allocator};
    auto inventory = std::make_unique<RaidInventory>(services);

    auto image = [&](int p) {
        return (dir / ("disk" + std::to_string(p) + ".img")).string();
    };
    // Warm the page cache for both sides.
    for (int p = 0; p < 4; ++p)
        runDd(image(p), "/dev/null", kDiskSectors);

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
    const double ddDup = runDd(image(0), image(1), dupSectors);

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
    const double ddSplit = runDd(image(2), image(3), splitSectors);

    inventory.reset();
    io.reset();
    server.stop();
    serving.join();
    std::filesystem::remove_all(dir);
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
