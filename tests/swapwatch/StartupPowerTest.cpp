// Start-up decisions of the process and the window, the first paint and minimise rules, and
// suspend and resume restarting the watcher.
#include "swapwatch/MonitorStartup.h"
#include "swapwatch/PlugEventHandler.h"
#include "swapwatch/PowerHandling.h"
#include "swapwatch/ResyncKey.h"
#include "swapwatch/WatcherControl.h"
#include "tests/support/RecordingDeviceIo.h"
#include "tests/swapwatch/FakeEventLog.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

using namespace swapwatch;
// Runs the hot-plug monitor's decision functions against emulated devices and fakes for window
// titles, message boxes, the event log and power control. Most tests call one function directly
// and compare its result or what the fakes recorded. The suspend test joins a watcher, a power
// listener and a shared event loop, so it must drain that loop after each broadcast before
// checking anything.
const std::string kKey = "Software\\Kov RAID Software";

TEST(MonitorStartup, ProcessStart) {
    RecordingDeviceIo io;
    MonitorDriver driver(io);
    ScriptedMessageBox boxes;
    FakeWindowTitles titles;
    // No DOS device is registered yet, so the process quits without showing a box.
    EXPECT_EQ(StartProcess(driver, titles, boxes), ProcessStart::Quit);
    EXPECT_TRUE(boxes.texts().empty());

    io.setDosDevice("Scsi2:", "\\Device\\Scsi\\KovRaid11"); // the table will stay empty
    EXPECT_EQ(StartProcess(driver, titles, boxes), ProcessStart::OpenWindow);
    titles.titles.insert("Kov Hot Plug Application");
    EXPECT_EQ(StartProcess(driver, titles, boxes), ProcessStart::AlreadyRunning);
    // The boxes collect over all three calls, so this single text also proves that opening the
    // window shows none.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"This AP has been opened !"});
}

TEST(MonitorStartup, ResyncKeyAtWindowStart) {
    struct Case {
        const char* name;
        bool utilityRuns;
        bool keyWithSyncStart;
        bool keyKept;
        std::uint8_t promptAllowed;
        std::array<std::uint8_t, 4> rebuilding;
    };
    // The last two rows write the same key. Only with the utility running does it mark devices 1
    // and 3 as rebuilding and forbid the prompt.
    const Case cases[] = {
        {"no key", false, false, true, 1, {0, 0, 0, 0}},
        {"stale key without the utility", false, true, true, 1, {0, 0, 0, 0}},
        {"key kept while the utility runs", true, true, true, 0, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        MonitorRig rig("r2-small");
        if (c.utilityRuns)
            rig.titles.titles.insert("Kov Raid");
        if (c.keyWithSyncStart) {
            ASSERT_TRUE(WriteResyncKey(rig.registry, rig.boxes, {1, 1, 3, kNone, kNone}));
        }
        StartMonitorWindow(rig.inventory, rig.registry, rig.titles, rig.boxes, rig.flags);
        EXPECT_EQ(rig.flags.syncPromptAllowed, c.promptAllowed) << c.name;
        EXPECT_EQ(rig.flags.firstPaint, 1);
        EXPECT_EQ(rig.registry.hasKey(kKey), c.keyKept) << c.name; // CheckResyncKey creates it
        // The key exists afterwards in every row, so this value is what tells a discarded resync
        // from a kept one.
        EXPECT_EQ(rig.registry.dword(kKey, "Sync Start").has_value(),
                  c.utilityRuns && c.keyWithSyncStart);
        ASSERT_EQ(rig.inventory.adapterCount(), 1);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(rig.inventory.adapter(0).devices[p].onRebuilding, c.rebuilding[p]) << c.name;
    }
}

TEST(MonitorStartup, FirstPaintAndMinimise) {
    NonSyncTable none, raid1, raid01, both;
    raid1.raid1NonSyncCount = 1;
    raid01.raid01NonSyncCount = 1;
    both.raid1NonSyncCount = both.raid01NonSyncCount = 1;

    MonitorFlags flags;
    flags.firstPaint = 1;
    flags.syncPromptAllowed = 1;
    EXPECT_EQ(OnPaint(flags, raid1), FirstPaint::Prompt);
    // Same table and flags as the call before: the first paint was used up by it, so the flag is
    // set again for each later case.
    EXPECT_EQ(OnPaint(flags, raid1), FirstPaint::Nothing);
    flags.firstPaint = 1;
    EXPECT_EQ(OnPaint(flags, none), FirstPaint::RefreshAll);
    flags.firstPaint = 1;
    flags.syncPromptAllowed = 0;
    // A prompt needs both an unsynchronised array and permission; either one missing gives a plain
    // refresh.
    EXPECT_EQ(OnPaint(flags, raid01), FirstPaint::RefreshAll);

    EXPECT_TRUE(MinimiseHides(none, 1));
    EXPECT_FALSE(MinimiseHides(raid1, 0));
    EXPECT_FALSE(MinimiseHides(raid01, 1));
    EXPECT_FALSE(MinimiseHides(both, 1));
    // With both counts set the second argument decides: 1 keeps the window, 0 hides it.
    EXPECT_TRUE(MinimiseHides(both, 0));
}

TEST(MonitorPower, SuspendStopsAndResumeStartsAFreshWatcher) {
    MonitorRig rig("r2-small");
    rig.initialise();
    FakeEventLog log(rig.clock);
    RecordingWindow window;
    // The callbacks hold references to the rig and window, which are declared earlier and so
    // outlive the watcher.
    WatcherControl watchers(log, rig.clock, rig.loop, rig.boxes, [&](const PlugEvent& e) {
        HandlePlugEvent(e, rig.inventory, window, rig.boxes);
    });
    MonitorPowerListener listener(
        rig.loop,
        [&](std::uint32_t code) { OnPowerBroadcast(code, rig.inventory, window, watchers); },
        [] {});
    auto drain = [&] {
        rig.loop.runUntil([] { return false; }, std::chrono::hours(1),
                          std::chrono::milliseconds(0));
    };

    // Read before the start, so that a watcher parking at once is not missed by the wait below.
    std::uint64_t g = log.parkGeneration();
    watchers.start();
    log.waitUntilParked(g);

    listener.powerBroadcast(static_cast<std::uint32_t>(PowerBroadcast::Suspend));
    drain();
    EXPECT_FALSE(watchers.running());
    log.timeOutWaits(); // the old run notices its stop flag within one poll
    // The old run must be gone before the next record is written, or it could pick that record up
    // itself.
    while (watchers.liveRuns() != 0)
        std::this_thread::yield();

    // Written while asleep: not handled after the resume.
    log.write({driverRecord(1, 13)});
    window.calls.clear();
    g = log.parkGeneration();
    // Pulled while no watcher runs, so only the rescan on resume can clear the device's present
    // flag.
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(2), false).ok);
    listener.powerBroadcast(static_cast<std::uint32_t>(PowerBroadcast::ResumeAutomatic));
    drain();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"tree", "info -1 -1 -1"}));
    EXPECT_EQ(rig.inventory.adapter(0).devices[2].present, 0) << "rescanned";
    EXPECT_TRUE(watchers.running());
    log.waitUntilParked(g);

    window.calls.clear();
    g = log.parkGeneration();
    log.write({driverRecord(3, 14)});
    // The record is handled through the watcher, so one pass of the loop may end before its
    // message arrives.
    while (window.messages.empty())
        rig.loop.runUntil([&] { return !window.messages.empty(); }, std::chrono::hours(1),
                          std::chrono::milliseconds(1));
    ASSERT_EQ(window.messages.size(), 1u);
    // Searching backwards from position 0 makes this a prefix test; the rest of the message is
    // left open.
    EXPECT_EQ(window.messages[0].rfind("[ DEVICE PLUG IN UNSTABLE ] \n", 0), 0u);

    // Other broadcasts change nothing.
    OnPowerBroadcast(7, rig.inventory, window, watchers);
    EXPECT_TRUE(watchers.running());
    // Stopping comes first, so a run released from its wait finds the stop flag already set.
    watchers.stop();
    log.releaseWaits();
}

TEST(MonitorPower, RestartAsksForThePrivilegeThenTheReboot) {
    FakePower power;
    RestartMachine(power);
    // Comparing whole vectors checks the order too: Windows refuses a reboot to a process that has
    // not enabled the shutdown privilege.
    EXPECT_EQ(power.calls, (std::vector<std::string>{"privilege", "reboot"}));
}

} // namespace
} // namespace kov::test
