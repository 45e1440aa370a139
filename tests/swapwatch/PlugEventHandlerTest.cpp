// The main window's handling of each hot-plug event: the exact message, the rescans and what
// the window is asked to show, in order.
#include "swapwatch/PlugEventHandler.h"
#include "swapwatch/WindowWatcherPort.h"
#include "tests/swapwatch/FakeEventLog.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

using namespace swapwatch;
using Calls = std::vector<std::string>;

// The inventory is read while all the disks are still plugged in, so a test can unplug one
// afterwards and see what the handler makes of the older record.
struct HandlerFixture : ::testing::Test {
    HandlerFixture() { rig.initialise(); }
    void handle(std::uint8_t code, std::uint32_t position, std::uint8_t adapterId = 0x20) {
        // Starting from empty lists makes the expected calls those of one event alone. The message
        // boxes are not cleared here.
        window.calls.clear();
        window.messages.clear();
        HandlePlugEvent({adapterId, position, code}, rig.inventory, window, rig.boxes);
    }
    std::string message() const {
        return window.messages.empty() ? "<none>" : window.messages.back();
    }
    // The record's model as the driver reports it: padded with blanks to 39 characters.
    static std::string model(const std::string& name) {
        // The name must not exceed 39 characters, or the unsigned subtraction wraps. "KOV KD-3M"
        // has 9 and gets 30 blanks.
        return name + std::string(39 - name.size(), ' ');
    }

    MonitorRig rig{"r2-small"};
    RecordingWindow window;
};

TEST_F(HandlerFixture, SafeRemovalNamesTheDiskAsItWas) {
    // The disk is gone from the machine before the event is handled, so the name in the message
    // has to come from the record filled at initialisation.
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(3), true).ok);
    handle(10, 3);
    EXPECT_EQ(message(), "[ DEVICE SAFELY REMOVE ] \n"
                         "- All data in the selected SATA HDD has been flushed.\n"
                         "- You can feel free to plug out it now.\n"
                         "- Device's location is on ' Adapter 1, Secondary channel, Slave '.\n"
                         "- Device's name is " +
                             model("KOV KD-3M") + " and size is 0.0 G.");
    EXPECT_EQ(window.calls, (Calls{"restore", "tree", "info -1 -1 -1", "message"}));
    // The record was present after initialisation, and nothing but the handler ran since, so the
    // change shows its rescan.
    EXPECT_EQ(rig.inventory.adapter(0).devices[3].present, 0) << "rescanned";
}

TEST_F(HandlerFixture, PlugInSelectsTheDiskAndRearmsTheUnsafeMessage) {
    // Stands for an unsafe removal that was already reported; the plug-in has to reset it, or the
    // next one would stay silent.
    rig.inventory.adapter(0).devices[1].unsafeRemovalShown = 1;
    handle(12, 1);
    EXPECT_EQ(message(),
              "[ DEVICE PLUG IN ] \n"
              "- Adapter 1 find a device plugged in. It has been highlighted in the tree "
              "spreading sketch.You can get its detailed information on the above list "
              "statement.\n");
    // The info call names adapter, channel and position, with two positions to a channel: position
    // 1 is on channel 0, position 2 below on channel 1.
    EXPECT_EQ(window.calls, (Calls{"restore", "tree", "select 0 1", "info 0 0 1", "message"}));
    EXPECT_EQ(rig.inventory.adapter(0).devices[1].unsafeRemovalShown, 0);

    // A position that is not present afterwards is not selected.
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(2), false).ok);
    handle(12, 2);
    EXPECT_EQ(window.calls, (Calls{"restore", "tree", "info 0 1 2", "message"}));
}

TEST_F(HandlerFixture, PlugInWithAnOutOfStepSetPrompts) {
    // Written after the inventory was initialised, so the prompt can appear only if the handler
    // scans the disks again.
    rig.raid1(1);
    handle(12, 1);
    // The prompt comes after the tree is rebuilt and the disk selected, but before the details and
    // the message.
    EXPECT_EQ(window.calls,
              (Calls{"restore", "tree", "select 0 1", "prompt", "info 0 0 1", "message"}));
}

TEST_F(HandlerFixture, UnsafePlugOutIsReportedOncePerPlugIn) {
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(0), false).ok);
    handle(13, 0);
    EXPECT_EQ(message(), "[ DEVICE PLUG OUT UNSAFELY ] \n"
                         "- Adapter 1 find a device plugged out unsafely.\n"
                         "- All data in the selected device may be lost.\n"
                         "- Device's location is on ' Adapter 1, Primary channel, Master '.\n"
                         "- Device's name is " +
                             model("KOV KD-1M") + " and size is 0.0 G.");
    EXPECT_EQ(window.calls, (Calls{"restore", "tree", "info -1 -1 -1", "message"}));

    // The repeat still sends a message, but an empty one, and the window is neither restored nor
    // redrawn.
    handle(13, 0);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(window.calls, (Calls{"message"}));

    ASSERT_TRUE(rig.machine.machine().plug(MonitorRig::at(0)).ok);
    // The plug-in event is what allows the next report. Without it the third removal would be as
    // silent as the second.
    handle(12, 0);
    ASSERT_TRUE(rig.machine.machine().unplug(MonitorRig::at(0), false).ok);
    handle(13, 0);
    EXPECT_NE(message().find("[ DEVICE PLUG OUT UNSAFELY ] \n"), std::string::npos);
}

TEST_F(HandlerFixture, UnstableAndUnknownCodes) {
    handle(14, 2);
    EXPECT_EQ(message(), "[ DEVICE PLUG IN UNSTABLE ] \n- Because the SATA device is unstable."
                         "Please plug out this device and plug in it again.\n");
    // No "tree" call here: an unstable device does not lead to a redraw.
    EXPECT_EQ(window.calls, (Calls{"restore", "message"}));
    // The codes are the two ends of the byte, the gap between 10 and 12, and the first one after
    // 14.
    for (std::uint8_t code :
         {std::uint8_t{0}, std::uint8_t{11}, std::uint8_t{15}, std::uint8_t{255}}) {
        handle(code, 2);
        EXPECT_EQ(message(), "") << int{code};
        EXPECT_EQ(window.calls, (Calls{"message"}));
    }
}

TEST_F(HandlerFixture, EventsOfAdaptersNotInTheTable) {
    for (std::uint8_t id : {std::uint8_t{0x10}, std::uint8_t{0x21}, kNoInstanceAdapterId}) {
        // The boxes gather over the passes and handle() leaves them alone, so they are emptied to
        // compare one pass at a time.
        rig.boxes.clear();
        handle(12, 1, id);
        EXPECT_EQ(rig.boxes.texts(),
                  std::vector<std::string>{" Not any conformed adapterID exist .... "});
        // The unknown adapter ends the handling before the window is touched, so even the empty
        // message is missing.
        EXPECT_TRUE(window.calls.empty());
    }
}

// The whole way: a driver record in the log, the watcher, the window thread, the handler.
TEST_F(HandlerFixture, RecordFromTheLogReachesTheWindow) {
    FakeEventLog log(rig.clock);
    // The watcher reports to the port, and the handler runs from the loop, which this test drives
    // itself below.
    WindowWatcherPort port(rig.loop, rig.boxes, [this](const PlugEvent& e) {
        HandlePlugEvent(e, rig.inventory, window, rig.boxes);
    });
    EventLogWatcher watcher(log, rig.clock, port);
    // Taken before the watcher starts, so that its first wait counts as a new one. The record is
    // written once the watcher is waiting.
    const std::uint64_t g = log.parkGeneration();
    watcher.start();
    log.waitUntilParked(g);
    log.write({driverRecord(3, 12)});
    // A single run may come back before the watcher's thread has delivered the event, so it is
    // repeated until a message is there.
    while (window.messages.empty())
        rig.loop.runUntil([&] { return !window.messages.empty(); }, std::chrono::hours(1),
                          std::chrono::milliseconds(1));
    EXPECT_EQ(window.calls, (Calls{"restore", "tree", "select 0 3", "info 0 1 3", "message"}));
    EXPECT_NE(message().find("- Adapter 1 find a device plugged in."), std::string::npos);
    // The watcher stops first, since it uses the port; the port is closed after it.
    watcher.stop();
    port.close();
    log.releaseWaits();
}

} // namespace
} // namespace kov::test
