// The monitor's out-of-step sets through its Qt dialogs: a RAID 1 with a marked half keeps the
// minimised window on the task bar, the prompt opens "NonSync Raid Sets", and "Clear" there
// takes the marks off both halves and closes it.
#include "swapwatch/MirrorRebuild.h"
#include "swapwatch/NonSyncRaidSet.h"
#include "swapwatch/qt/MonitorDialog.h"
#include "tests/support/GuiRig.h"
#include "tests/swapwatch/FakeEventLog.h"
#include "tests/swapwatch/MonitorRig.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace kov::test {
namespace {

using namespace kov::swapwatch;

// Runs the monitor dialog on a RAID 1 that is out of step and follows it from start-up through the
// prompt to the set dialog, where the marks are cleared or the halves synchronized. The modal
// dialogs hold up the test's own code, so each test that meets one first queues a timer callback,
// which looks for the window by title and acts on it from inside the modal event loop. The outcome
// is read from the member disks, the inventory and the boxes shown.
struct ResyncWindowFixture : ::testing::Test {
    ResyncWindowFixture() { log.blockWaits(); }
    // The watchers are stopped before the blocked waits are released, and the dialog goes last.
    // Both pointers are checked because a test may end before the dialog or its watchers exist.
    ~ResyncWindowFixture() override {
        if (dialog && dialog->watchers())
            dialog->watchers()->stop();
        log.releaseWaits();
        dialog.reset();
    }
    MonitorDialog& open() {
        dialog = std::make_unique<MonitorDialog>(MonitorPorts{rig.inventory, rig.registry,
                                                              rig.titles, rig.boxes, log, rig.clock,
                                                              rig.power, window, timers, [] {
                                                                  return true;
                                                              }});
        dialog->flags().firstPaint = 0; // the test opens the prompt itself
        dialog->startUp();
        // Cleared again so that the flag is 0 on return, whatever startUp() did to it.
        dialog->flags().firstPaint = 0;
        return *dialog;
    }

    MonitorRig rig;
    FakeEventLog log{rig.clock};
    QtWindowThread window;
    TimersFactory timers = [](TimerTarget& t) {
        return makeQtWindowTimers(t);
    };
    std::unique_ptr<MonitorDialog> dialog;
};

TEST_F(ResyncWindowFixture, MinimisingWithAnOutOfStepMirrorKeepsTheWindowOnTheTaskBar) {
    rig.raid1(1);
    MonitorDialog& d = open();
    ASSERT_TRUE(waitUntil([&] { return d.trayMode() && d.isMinimized(); }));
    EXPECT_NE(d.tray(), nullptr);
    // Qt counts a minimised window as visible but not a hidden one, so this tells the task bar
    // from the notification area.
    EXPECT_TRUE(d.isVisible());
}

// Builds the dialog without open(), which would clear the firstPaint flag and with it the prompt
// under test.
TEST_F(ResyncWindowFixture, AStartWithAnOutOfStepMirrorPromptsOnceFromTheTaskBar) {
    rig.raid1(1);
    rig.boxes.setDefaultAnswer(MsgAnswer::Ok);
    dialog = std::make_unique<MonitorDialog>(MonitorPorts{rig.inventory, rig.registry, rig.titles,
                                                          rig.boxes, log, rig.clock, rig.power,
                                                          window, timers, [] {
                                                              return true;
                                                          }});
    int sets = 0;
    // The set dialog the prompt opens is closed as it comes.
    std::function<void()> closeSets = [&] {
        if (QWidget* w = topLevelTitled("NonSync Raid Sets")) {
            ++sets;
            w->close();
            return;
        }
        QTimer::singleShot(10, closeSets);
    };
    // Queued before startUp() so that the search is already pending if the prompt opens the set
    // dialog from there.
    QTimer::singleShot(0, closeSets);
    dialog->startUp();
    MonitorDialog& d = *dialog;
    ASSERT_TRUE(waitUntil([&] { return sets == 1 && d.isMinimized(); }));
    EXPECT_TRUE(d.trayMode());
    EXPECT_NE(d.tray(), nullptr);
    EXPECT_TRUE(d.isVisible()) << "on the task bar, not hidden";
    // This is the check for "once": closeSets stops looking after the first set dialog, so its
    // counter cannot show a second prompt.
    ASSERT_EQ(rig.boxes.shown().size(), 1u);
    EXPECT_EQ(rig.boxes.shown()[0].caption, " Mirror/StripeMirror Synchronize ");
}

TEST_F(ResyncWindowFixture, ClearInTheSetDialogTakesTheMarksOff) {
    rig.raid1(1);
    MonitorDialog& d = open();
    // Without a mark at the start, the checks for cleared marks at the end would pass for nothing.
    ASSERT_TRUE(rig.inventory.nonSync().any());
    bool clicked = false;
    // Inside the modal set dialog: answer the clear question with Yes and press "Clear".
    std::function<void()> drive = [&] {
        QWidget* sets = topLevelTitled("NonSync Raid Sets");
        auto* combo = sets ? control<QComboBox>(*sets, nonsyncset::kSetList) : nullptr;
        if (!combo || combo->count() == 0) {
            QTimer::singleShot(10, drive);
            return;
        }
        EXPECT_EQ(combo->itemText(0), " Raid1_SET0 ");
        // Queued only now, when the prompt's own box has already been answered, so that the Yes
        // goes to the clear question.
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        clicked = true;
        control<QPushButton>(*sets, nonsyncset::kClear)->click();
    };
    QTimer::singleShot(0, drive);
    d.NonSyncPrompt(); // returns when the set dialog has closed
    EXPECT_TRUE(clicked);
    EXPECT_EQ(rig.readConfig(0).nonSync, 0);
    EXPECT_EQ(rig.readConfig(1).nonSync, 0);
    EXPECT_FALSE(rig.inventory.nonSync().any());
    EXPECT_EQ(topLevelTitled("NonSync Raid Sets"), nullptr);
    EXPECT_EQ(rig.boxes.shown().front().caption, " Mirror/StripeMirror Synchronize ");
}

TEST_F(ResyncWindowFixture, SyncCopiesTheMarkedHalfOntoItsPartner) {
    rig.raid1(1);
    std::vector<std::uint8_t> data(64 * 512);
    // The sum wraps at 256: byte 36 is 255 and byte 37 is 6.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Only disk 1 gets the pattern, so finding it on disk 0 afterwards proves the direction of the
    // copy.
    ASSERT_TRUE(rig.machine.machine().writeDisk(MonitorRig::at(1), 100, data).ok);
    MonitorDialog& d = open();
    bool synced = false, started = false;
    std::function<void()> drive = [&] {
        // Looked for before the set dialog, which may still be open beneath it.
        if (QWidget* rebuild = topLevelTitled("Non-Synchronized 'Mirror(RAID 1)' / 'RAID 0+1' "
                                              "Rebuild ")) {
            if (!started) {
                started = true;
                control<QPushButton>(*rebuild, resync::kOk)->click();
            }
            return; // the dialog ends itself when the copy is done
        }
        QWidget* sets = topLevelTitled("NonSync Raid Sets");
        auto* combo = sets ? control<QComboBox>(*sets, nonsyncset::kSetList) : nullptr;
        if (combo && combo->count() > 0 && !synced) {
            synced = true;
            // The next look is queued before the click because click() runs its handler at once.
            // If the rebuild dialog opens modally inside that call, a timer set after it would
            // come too late to press OK.
            QTimer::singleShot(10, drive);
            control<QPushButton>(*sets, nonsyncset::kSync)->click();
            return;
        }
        QTimer::singleShot(10, drive);
    };
    QTimer::singleShot(0, drive);
    d.NonSyncPrompt();
    EXPECT_TRUE(started);
    EXPECT_EQ(rig.readDisk(0, 100, 64), data);
    EXPECT_EQ(rig.readConfig(0).nonSync, 0);
    EXPECT_EQ(rig.readConfig(1).nonSync, 0);
    EXPECT_TRUE(rig.boxes.shown().size() >= 2);
    EXPECT_FALSE(rig.inventory.nonSync().any());
}

} // namespace
} // namespace kov::test
