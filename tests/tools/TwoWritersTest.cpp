// Two programs against the same disks on the served machine: the real daemon (kovraid-emu
// serve), kovraidctl as processes, and the Qt-free cores of Raid and swapwatch in this process
// on connections of their own. Whichever comes second is refused, says that another program
// uses the disk, and writes nothing, judged by every disk's contents; the first then finishes
// as if alone. And a copy keeps addressing its own disks when a hot-plug on another controller
// renumbers the physical drives.
//
// A copy is held at a known point by KOVRAIDCTL_TEST_STOP_AT (the process stops itself) or,
// in this process, by a device that holds the first sector write until the test lets it go.
#include "emulator/Hex.h"
#include "library/RaidInventory.h"
#include "library/SectorIo.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/SystemClock.h"
#include "platform/driver/ScsiIoctl.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/SocketDeviceIo.h"
#include "raid/copy/CopyJournalPort.h"
#include "raid/copy/CopyResume.h"
#include "raid/copy/InterruptedCopies.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"
#include "swapwatch/MirrorRebuild.h"
#include "tests/support/CtlProcess.h"
#include "tests/support/CtlRun.h"
#include "tests/support/DaemonProcess.h"
#include "tests/support/EngineRig.h"
#include "tests/support/LosableIo.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace kov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// An IDE adapter with a drive of its own in slot 0 (so that the physical drives of both
// controllers are numbered after it), an R2 in slot 1 and an R4 in slot 2: the default
// machine's shape with small disks. kovraidctl numbers the R2 controller 0, the R4 1.
constexpr const char* kMachineJson = R"({"refreshMs": 20,
  "otherAdapters": [{"slot": 0, "target": "\\Device\\Ide\\IdePort0", "physicalDrives": 1}],
  "controllers": [
    {"slot": 1, "family": 2, "instance": 1, "ports": [
      {"disk": {"image": "r2-0.img", "sectors": 20000, "model": "KOV KD-20A", "serial": "R2P0"}},
      {"disk": {"image": "r2-1.img", "sectors": 20000, "model": "KOV KD-20B", "serial": "R2P1"}},
      {"disk": {"image": "r2-2.img", "sectors": 20000, "model": "KOV KD-20C", "serial": "R2P2"}},
      {"disk": {"image": "r2-3.img", "sectors": 20000, "model": "KOV KD-20D", "serial": "R2P3"}}]},
    {"slot": 2, "family": 4, "instance": 1, "ports": [
      {"portMultiplier": true, "subports": [
        {"image": "r4-00.img", "sectors": 24000, "model": "KOV KD-24", "serial": "R4S0"},
        {"image": "r4-01.img", "sectors": 20000, "model": "KOV KD-20", "serial": "R4S1"},
        null, null]},
      {"disk": {"image": "r4-1.img", "sectors": 26000, "model": "KOV KD-26", "serial": "R4P1"}}]}]})";

constexpr int kR2 = 1; // slots
constexpr int kR4 = 2;
constexpr std::uint32_t kTail = 16;
constexpr const char* kInUse = "is in use by another program";

struct Position {
    int slot, port, subport;
    std::uint32_t sectors;
};
constexpr Position kR2Disks[] = {
    {kR2, 0, 0, 20000}, {kR2, 1, 0, 20000}, {kR2, 2, 0, 20000}, {kR2, 3, 0, 20000}};
constexpr Position kR4Disks[] = {{kR4, 0, 0, 24000}, {kR4, 0, 1, 20000}, {kR4, 1, 0, 26000}};

// A kovraidctl run that was refused because another program uses a disk.
void expectRefusedInUse(const CtlResult& run) {
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(kInUse), std::string::npos) << run.err;
}

// Passes everything on; holds the first write (a vendor write, or the monitor's sector write or
// disk-to-disk copy) until released.
class HoldFirstWrite final : public LosableIo {
public:
    explicit HoldFirstWrite(DeviceIo& inner) : LosableIo(inner) {}
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        const bool vendorWrite =
            code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() > 28 && in[28] == kVendorWrite;
        const bool monitorWrite = code == IOCTL_SCSI_MINIPORT && in.size() > monmsg::kDataIn &&
                                  loadLe32(&in[16]) == CTL_PASS_THROUGH &&
                                  (in[monmsg::kDataIn] == monmsg::kDataInWrite ||
                                   in[monmsg::kDataIn] == monmsg::kDataInCopy);
        const bool write = vendorWrite || monitorWrite;
        if (write) {
            std::unique_lock lock(mutex_);
            if (!held_) {
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
        }
        return LosableIo::control(handle, code, in, out, bytesReturned, data);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// One program's link to the machine, the way the programs make it.
struct Link {
    explicit Link(const fs::path& dir, bool holdFirstWrite = false) {
        std::string error;
        socket = connectMachine(dir, error);
        EXPECT_TRUE(socket) << error;
        if (holdFirstWrite)
            gate = std::make_unique<HoldFirstWrite>(*socket);
    }
    DeviceIo& io() { return gate ? static_cast<DeviceIo&>(*gate) : *socket; }
    PlatformServices services() { return {io(), boxes, clock, system, allocator}; }

    std::unique_ptr<DeviceIo> socket;
    std::unique_ptr<HoldFirstWrite> gate;
    ScriptedMessageBox boxes;
    SystemClock clock;
    HostSystem system;
    HeapAllocator allocator;
};

// swapwatch's core on a connection of its own, as the program builds it, its adapters
// scanned.
struct Monitor {
    Monitor(const fs::path& dir, bool holdFirstWrite) : link(dir, holdFirstWrite) {
        inventory.Initialise();
    }
    // Whether a box showed `text` (in part).
    bool shown(const std::string& text) const {
        const auto texts = link.boxes.texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    Link link;
    swapwatch::MonitorDriver driver{link.io()};
    swapwatch::MonitorInventory inventory{driver, link.boxes};
    FakeRegistry registry;
    FakePower power;
    EventLoop loop{EventLoop::Time::Real};
    std::uint8_t syncPromptAllowed = 1;
    std::uint8_t nonSyncDialogOpen = 0;
    swapwatch::MonitorContext context{inventory,
                                      registry,
                                      link.clock,
                                      power,
                                      loop,
                                      [this](TimerTarget& t) { return loop.timersFor(t); },
                                      syncPromptAllowed,
                                      nonSyncDialogOpen};
    RecordingDialog view{link.boxes};
};

class TwoWriters : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kov-two-writers-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(dir / "machine.json") << kMachineJson;
        daemon = std::make_unique<DaemonProcess>(KOVRAID_EMU_PATH, dir);
        ASSERT_TRUE(daemon->start(std::chrono::steady_clock::now() + 30s)) << daemon->log();
        observer = std::make_unique<Link>(dir);
    }
    void TearDown() override {
        observer.reset();
        daemon.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::map<std::string, std::string> env(std::map<std::string, std::string> more = {}) const {
        more["XDG_STATE_HOME"] = (dir / "state").string();
        return more;
    }
    fs::path journalDir() const { return dir / "state" / "kovraid"; }
    CtlResult ctl(std::vector<std::string> args, std::map<std::string, std::string> more = {}) {
        return RunCtl(KOVRAIDCTL_PATH, dir, std::move(args), env(std::move(more)));
    }
    // A copy that stops itself before unit `stopAt`.
    std::unique_ptr<CtlProcess> heldCopy(std::vector<std::string> args, int stopAt) {
        args.insert(args.begin(), "--machine=" + dir.string());
        auto p = std::make_unique<CtlProcess>(
            KOVRAIDCTL_PATH, std::move(args), dir,
            env({{"KOVRAIDCTL_TEST_STOP_AT", std::to_string(stopAt)}}));
        p->closeInput();
        return p;
    }

    nlohmann::json command(const nlohmann::json& request) {
        auto* socket = dynamic_cast<SocketDeviceIo*>(observer->socket.get());
        std::string reply;
        EXPECT_TRUE(socket && socket->command(request.dump(), reply));
        auto answer = nlohmann::json::parse(reply, nullptr, false);
        EXPECT_TRUE(answer.value("ok", false)) << request.dump() << ": " << reply;
        return answer;
    }
    void hotPlug(const char* verb, int slot, int port) {
        command({{"verb", verb}, {"slot", slot}, {"port", port}, {"subport", 0}});
    }
    void fill(const Position& p, std::uint64_t seed) {
        command({{"verb", "disk-fill"},
                 {"slot", p.slot},
                 {"port", p.port},
                 {"subport", p.subport},
                 {"seed", seed},
                 {"count", p.sectors - kTail}});
    }
    void writeArray(int slot, int index, std::uint64_t seed, std::uint32_t count) {
        command({{"verb", "array-write"},
                 {"slot", slot},
                 {"index", index},
                 {"lba", 0},
                 {"seed", seed},
                 {"count", count}});
    }
    Bytes readArray(int slot, int index, std::uint32_t count) {
        const auto answer = command({{"verb", "array-read"},
                                     {"slot", slot},
                                     {"index", index},
                                     {"lba", 0},
                                     {"count", count}});
        Bytes bytes;
        EXPECT_TRUE(emu::fromHex(answer.value("data", ""), bytes));
        return bytes;
    }

    // A disk's whole contents, read through the driver on the observer's own connection.
    Bytes disk(const Position& p) {
        const PlatformServices s = observer->services();
        Bytes bytes(std::size_t{p.sectors} * 512);
        std::string path;
        CtlProcess::waitFor(
            [&] {
                RaidInventory inventory(s);
                for (int c = 0; c < inventory.controllerCount; ++c)
                    if (inventory.controllers[c].scsiPort == p.slot)
                        path = inventory.controllers[c].physicalDrivePath.data();
                return !path.empty();
            },
            10s);
        for (std::uint32_t lba = 0; lba < p.sectors; lba += kChunkSectors) {
            const std::uint32_t n = std::min(kChunkSectors, p.sectors - lba);
            EXPECT_TRUE(ReadSectors(s, path, static_cast<std::uint8_t>(p.port),
                                    static_cast<std::uint8_t>(p.subport),
                                    std::span(bytes).subspan(std::size_t{lba} * 512, n * 512), lba))
                << p.slot << "." << p.port << "." << p.subport << " at " << lba;
        }
        return bytes;
    }
    template <std::size_t N> std::vector<Bytes> disks(const Position (&positions)[N]) {
        std::vector<Bytes> all;
        for (const Position& p : positions)
            all.push_back(disk(p));
        return all;
    }
    std::vector<Bytes> everyDisk() {
        std::vector<Bytes> all = disks(kR2Disks);
        for (Bytes& b : disks(kR4Disks))
            all.push_back(std::move(b));
        return all;
    }

    // An array of `type` on the R2's `disks` that is out of step: its members but the one on
    // `pulled` hold data that one lacks (the driver marked them when it was pulled and the
    // writes went on without it).
    void outOfStep(const char* type, const char* disks, int pulled, std::uint32_t sectors) {
        ASSERT_EQ(ctl({"create", "--controller", "0", "--type", type, "--disks", disks, "--yes"})
                      .exitCode,
                  0);
        writeArray(kR2, 0, 5, sectors);
        hotPlug("unplug", kR2, pulled);
        writeArray(kR2, 0, 6, sectors);
        hotPlug("plug", kR2, pulled);
    }
    // A RAID 1 of R2 ports 0 and 1 whose port 0 holds data port 1 lacks.
    void nonSyncMirror() { outOfStep("raid1", "0,4", 1, 19000); }
    // Whether sectors [0, n) of two disks agree.
    static bool samePrefix(const Bytes& a, const Bytes& b, std::uint32_t n) {
        return std::equal(a.begin(), a.begin() + std::size_t{n} * 512, b.begin());
    }

    fs::path dir;
    std::unique_ptr<DaemonProcess> daemon;
    std::unique_ptr<Link> observer;
};

// A duplicate on the R4 while a disk is plugged in on the R2, which renumbers the physical
// drives: the copy goes on to its own target, and no R2 disk changes.
TEST_F(TwoWriters, ACopyKeepsWritingItsOwnDisksWhenAnotherControllerRenumbersTheDrives) {
    for (int k = 0; k < 4; ++k)
        fill(kR2Disks[k], 100 + k);
    fill(kR4Disks[0], 7);
    const std::vector<Bytes> r2 = disks(kR2Disks);
    hotPlug("unplug", kR2, 3);
    auto copy =
        heldCopy({"duplicate", "--controller", "1", "--source", "0", "--target", "4", "--yes"}, 40);
    ASSERT_TRUE(copy->waitStopped()) << copy->err();
    hotPlug("plug", kR2, 3); // the R2's drives now take the numbers the R4's had
    copy->resume();
    EXPECT_EQ(copy->exitCode(), 0) << copy->err();
    EXPECT_NE(copy->err().find("Duplication Succeed"), std::string::npos) << copy->err();
    EXPECT_EQ(disks(kR2Disks), r2);
    EXPECT_TRUE(samePrefix(disk(kR4Disks[2]), disk(kR4Disks[0]), 24000 - kTail));
}

// The same, stopped with Ctrl-C after the renumbering: the stop's restore (configuration
// sectors cleared, a fresh boot sector on the target) lands on the R4's disks alone.
TEST_F(TwoWriters, AStopAfterTheRenumberingRestoresOnlyTheCopysOwnDisks) {
    for (int k = 0; k < 4; ++k)
        fill(kR2Disks[k], 100 + k);
    fill(kR4Disks[0], 7);
    const std::vector<Bytes> r2 = disks(kR2Disks);
    const Bytes source = disk(kR4Disks[0]);
    hotPlug("unplug", kR2, 3);
    auto copy =
        heldCopy({"duplicate", "--controller", "1", "--source", "0", "--target", "4", "--yes"}, 40);
    ASSERT_TRUE(copy->waitStopped()) << copy->err();
    hotPlug("plug", kR2, 3);
    copy->signal(SIGINT);
    copy->resume();
    EXPECT_EQ(copy->exitCode(), 1) << copy->err();
    EXPECT_NE(copy->err().find("User cancel Duplication"), std::string::npos) << copy->err();
    EXPECT_EQ(disks(kR2Disks), r2);
    const Bytes after = disk(kR4Disks[0]);
    EXPECT_TRUE(samePrefix(after, source, 24000 - kTail));
    // The source is a single disk again: its configuration sector is cleared.
    EXPECT_TRUE(std::all_of(after.end() - kTail * 512, after.end() - (kTail - 1) * 512,
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(fs::is_empty(journalDir()) || !fs::exists(journalDir()));
}

// Two synchronisations of one out-of-step mirror: the second is refused.
TEST_F(TwoWriters, ASecondSynchronisationOfTheSameMirrorIsRefused) {
    nonSyncMirror();
    auto first = heldCopy({"sync", "--controller", "0", "0", "--yes"}, 30);
    ASSERT_TRUE(first->waitStopped()) << first->err();
    const std::vector<Bytes> before = everyDisk();
    const CtlResult second = ctl({"sync", "--controller", "0", "0", "--yes"});
    expectRefusedInUse(second);
    EXPECT_EQ(second.err.find("Synchronization Succeed"), std::string::npos) << second.err;
    EXPECT_EQ(everyDisk(), before);
    first->resume();
    EXPECT_EQ(first->exitCode(), 0) << first->err();
    EXPECT_NE(first->err().find("Synchronization Succeed"), std::string::npos) << first->err();
    EXPECT_TRUE(samePrefix(disk(kR2Disks[1]), disk(kR2Disks[0]), 19000));
}

// A mirror that swapwatch resynchronises: a kovraidctl sync meanwhile is refused. Then the
// other way round: swapwatch's resync of a mirror kovraidctl is synchronising says why it
// cannot start and writes nothing.
TEST_F(TwoWriters, SwapwatchsResyncAndAKovraidctlSyncExcludeEachOther) {
    nonSyncMirror();
    {
        Monitor monitor(dir, true);
        ASSERT_TRUE(monitor.inventory.nonSync().any());
        swapwatch::MirrorRebuild resync(monitor.context, monitor.view, 0);
        resync.open();
        resync.start();
        ASSERT_TRUE(monitor.link.gate->waitHeld());
        const std::vector<Bytes> before = everyDisk();
        const CtlResult sync = ctl({"sync", "--controller", "0", "0", "--yes"});
        expectRefusedInUse(sync);
        EXPECT_EQ(everyDisk(), before);
        monitor.link.gate->release();
        monitor.loop.runUntil([&] { return monitor.view.ended; }, 60s);
        resync.close();
        EXPECT_TRUE(monitor.shown(" Congratulation! Rebuild action Succeed."));
    }
    EXPECT_TRUE(samePrefix(disk(kR2Disks[1]), disk(kR2Disks[0]), 19000));

    // Out of step again, port 1 newer this time.
    hotPlug("unplug", kR2, 0);
    writeArray(kR2, 0, 8, 19000);
    hotPlug("plug", kR2, 0);
    auto sync = heldCopy({"sync", "--controller", "0", "0", "--yes"}, 30);
    ASSERT_TRUE(sync->waitStopped()) << sync->err();
    const std::vector<Bytes> before = everyDisk();
    {
        Monitor monitor(dir, false);
        ASSERT_TRUE(monitor.inventory.nonSync().any());
        swapwatch::MirrorRebuild resync(monitor.context, monitor.view, 0);
        resync.open();
        resync.start();
        monitor.loop.runUntil([&] { return monitor.view.ended; }, 60s);
        resync.close();
        EXPECT_TRUE(monitor.shown(kInUse)) << ::testing::PrintToString(monitor.link.boxes.texts());
    }
    EXPECT_EQ(everyDisk(), before);
    sync->resume();
    EXPECT_EQ(sync->exitCode(), 0) << sync->err();
    EXPECT_TRUE(samePrefix(disk(kR2Disks[0]), disk(kR2Disks[1]), 19000));
}

// A split stopped (SIGSTOP) in the middle keeps its journal as a running copy's: resume
// --list says it runs, resume leaves it alone and writes nothing, and the split, continued,
// finishes with the data in stripe order.
TEST_F(TwoWriters, ARunningSplitIsNeitherListedAsInterruptedNorResumed) {
    fill(kR2Disks[0], 9);
    const Bytes original = disk(kR2Disks[0]);
    auto split = heldCopy({"split", "--controller", "0", "--source", "0", "--targets", "4",
                           "--block", "16k", "--yes"},
                          100);
    ASSERT_TRUE(split->waitStopped()) << split->err();
    const std::vector<Bytes> before = everyDisk();
    const CtlResult list = ctl({"resume", "--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("running"), std::string::npos) << list.out;
    const CtlResult resume = ctl({"resume", "--yes"});
    EXPECT_NE(resume.err.find("still running"), std::string::npos) << resume.err;
    EXPECT_EQ(resume.err.find("Splitting Succeed"), std::string::npos) << resume.err;
    const auto journals = JournalStore(journalDir()).list();
    ASSERT_EQ(journals.size(), 1u);
    const CtlResult discard = ctl({"resume", "--discard", journals[0].filename().string()});
    EXPECT_EQ(discard.exitCode, 1) << discard.err;
    EXPECT_TRUE(fs::exists(journals[0])) << "a running copy's journal is not discarded";
    EXPECT_EQ(everyDisk(), before);
    split->resume();
    EXPECT_EQ(split->exitCode(), 0) << split->err();
    EXPECT_NE(split->err().find("Splitting Succeed"), std::string::npos) << split->err();
    const std::uint32_t moved = 63 + 20000 - 63 - kTail;
    EXPECT_TRUE(samePrefix(readArray(kR2, 0, moved), original, moved));
}

// Raid finishes at start-up a split that was killed; a kovraidctl delete of that stripe
// meanwhile is refused and undoes nothing.
TEST_F(TwoWriters, ADeleteDuringRaidsStartupResumeIsRefused) {
    fill(kR2Disks[0], 9);
    const Bytes original = disk(kR2Disks[0]);
    const CtlResult killed = ctl({"split", "--controller", "0", "--source", "0", "--targets", "4",
                                  "--block", "16k", "--yes"},
                                 {{"KOVRAIDCTL_TEST_KILL_AT", "100"}});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;

    Link raidLink(dir, true);
    const PlatformServices services = raidLink.services();
    bool succeeded = false;
    std::thread raid([&] {
        RaidInventory inventory(services);
        StoreJournalPort journals(journalDir());
        ScriptedMessageBox answers(MsgAnswer::Yes);
        OfferInterruptedCopies(
            inventory, journals.store(), answers, [&](const InterruptedCopy& copy) {
                EventLoop loop(EventLoop::Time::Real);
                RecordingView view(raidLink.boxes);
                inventory.selectedController = static_cast<std::uint8_t>(copy.target.controller);
                const EngineContext context{inventory,
                                            view,
                                            loop,
                                            [&](TimerTarget& t) { return loop.timersFor(t); },
                                            [&](int c) { return RefreshAfterChange(inventory, c); },
                                            nullptr,
                                            {},
                                            &journals};
                auto resumed = StartResumedCopy(context, copy.journal, copy.target);
                loop.runUntil([&] { return view.ended; }, 60s);
                succeeded = resumed->engine && resumed->engine->succeeded();
            });
    });
    ASSERT_TRUE(raidLink.gate->waitHeld());
    const std::vector<Bytes> before = everyDisk();
    const CtlResult remove = ctl({"delete", "--controller", "0", "0", "--yes"});
    expectRefusedInUse(remove);
    EXPECT_EQ(everyDisk(), before);
    raidLink.gate->release();
    raid.join();
    EXPECT_TRUE(succeeded) << ::testing::PrintToString(raidLink.boxes.texts());
    const std::uint32_t moved = 63 + 20000 - 63 - kTail;
    EXPECT_TRUE(samePrefix(readArray(kR2, 0, moved), original, moved));
}

// While a duplicate runs: a delete of its mirror (kovraidctl), and a create over its disks
// from a Raid whose lists were filled before the duplicate began, are refused and write
// nothing; the duplicate then finishes.
TEST_F(TwoWriters, DeleteAndCreateAgainstARunningDuplicateAreRefused) {
    fill(kR2Disks[0], 11);
    Link raidLink(dir);
    const PlatformServices services = raidLink.services();
    RaidInventory stale(services); // ports 0 and 1 are single disks here
    auto copy =
        heldCopy({"duplicate", "--controller", "0", "--source", "0", "--target", "4", "--yes"}, 40);
    ASSERT_TRUE(copy->waitStopped()) << copy->err();
    const std::vector<Bytes> before = everyDisk();

    const CtlResult remove = ctl({"delete", "--controller", "0", "0", "--yes"});
    expectRefusedInUse(remove);
    EXPECT_EQ(everyDisk(), before);

    CreateRequest request;
    request.controller = 0;
    request.type = kTypeRaid1;
    request.memberCount = 2;
    request.blockSize = 0;
    request.members = {0, 4, kUnset8, kUnset8};
    request.setId = ChooseSetId(stale, kTypeRaid1);
    ComputeCapacity(stale, request);
    EXPECT_NE(CreateArray(stale, request), CreateResult::Created);
    const auto texts = raidLink.boxes.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find(kInUse) != std::string::npos;
    })) << ::testing::PrintToString(texts);
    EXPECT_EQ(everyDisk(), before);

    copy->resume();
    EXPECT_EQ(copy->exitCode(), 0) << copy->err();
    EXPECT_TRUE(samePrefix(disk(kR2Disks[1]), disk(kR2Disks[0]), 20000 - kTail));
}

// A RAID 0+1 being synchronised: a degrade meanwhile is refused.
TEST_F(TwoWriters, ADegradeAgainstARunningSynchronisationIsRefused) {
    outOfStep("raid01", "0,4,8,12", 2, 30000);
    auto sync = heldCopy({"sync", "--controller", "0", "0", "--yes"}, 30);
    ASSERT_TRUE(sync->waitStopped()) << sync->err();
    const std::vector<Bytes> before = everyDisk();
    const CtlResult degrade = ctl({"degrade", "--controller", "0", "0", "--yes"});
    expectRefusedInUse(degrade);
    EXPECT_EQ(everyDisk(), before);
    sync->resume();
    EXPECT_EQ(sync->exitCode(), 0) << sync->err();
    EXPECT_NE(sync->err().find("Synchronization Succeed"), std::string::npos) << sync->err();
}

} // namespace
} // namespace kov::test
