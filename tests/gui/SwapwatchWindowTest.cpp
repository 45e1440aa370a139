// The monitor's window offscreen on the in-process machine: the tree and the list after the
// start-up scan, tray mode, the splitter bars, and a hot-plug record that travels through the
// watcher to the window's message area and brings the window back from the tray.
#include "platform/qt/QtWindowFrame.h"
#include "swapwatch/DeviceInfo.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/qt/MonitorAbout.h"
#include "swapwatch/qt/MonitorDialog.h"
#include "swapwatch/qt/ResyncDialog.h"
#include "tests/support/GuiRig.h"
#include "tests/swapwatch/FakeEventLog.h"
#include "tests/swapwatch/MonitorFakes.h"
#include "widgets/ColoredList.h"
#include "widgets/Fonts.h"
#include "widgets/SplitterBar.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace kov::test {
namespace {

using namespace kov::swapwatch;

// Runs a MonitorDialog over fake registry, window titles, power and event log, with the emulated
// machine beneath the driver. The fixture owns these parts and builds the dialog only in open(),
// so a test chooses whether a notification area exists before anything starts. open() starts the
// dialog and returns once the watcher is parked in the log's wait. From there a test acts through
// commands, mouse events or a record written to the log, and reads the outcome from the controls.
// Teardown stops the watchers before it releases the log's waits and destroys the dialog.
struct MonitorWindowFixture : ::testing::Test {
    // The program's fonts, as it installs them.
    static void SetUpTestSuite() { installFontSubstitutions(); }
    MonitorWindowFixture() {
        boxes.setDefaultAnswer(MsgAnswer::Ok);
        // With the waits blocked, a watcher run ends because something stops it and not because a
        // wait timed out.
        log.blockWaits();
    }
    ~MonitorWindowFixture() override {
        // dialog stays null in a test that never calls open(), such as the one on the widths of
        // About and the resync dialog.
        if (dialog && dialog->watchers())
            dialog->watchers()->stop();
        log.releaseWaits();
        // Destroyed while the log, the inventory and the rig are still alive.
        dialog.reset();
    }

    // With a notification area this returns only after tray mode is reached. Without one the last
    // condition holds at once, so a test that needs the window on screen waits for isVisible()
    // itself.
    MonitorDialog& open(bool trayAvailable = true) {
        dialog = std::make_unique<MonitorDialog>(MonitorPorts{inventory, registry, titles, boxes,
                                                              log, rig.clock, power, rig.window,
                                                              rig.makeTimers, [trayAvailable] {
                                                                  // Captured by value, as the dialog can ask again
                                                                  // long after open() has returned.
                                                                  return trayAvailable;
                                                              }});
        // Read before startUp(), so that a watcher parking during start-up counts as new. Read
        // afterwards, the generation could already include that parking and the wait would look
        // for another one.
        const std::uint64_t g = log.parkGeneration();
        dialog->startUp();
        log.waitUntilParked(g);
        EXPECT_TRUE(waitUntil([&] { return dialog->trayMode() || !trayAvailable; }));
        return *dialog;
    }
    // This and the two helpers below dereference dialog, so open() must have run first.
    ColoredList& list() { return *control<ColoredList>(*dialog, monitor::kList); }
    QTreeWidget& tree() { return *control<QTreeWidget>(*dialog, monitor::kTree); }
    QString value(int row) { return list().text(row, 1); }
    // Drags splitter bar `id` by `delta` pixels.
    void drag(int id, QPoint delta) {
        auto* bar = control<SplitterBar>(*dialog, id);
        // The press lands on the bar's centre and delta is added to that point, all in the bar's
        // own coordinates.
        const QPoint centre(bar->width() / 2, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, centre);
        // Built by hand to state the buttons exactly: a move changes no button, hence NoButton,
        // while LeftButton is reported as held, which makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + delta),
                         bar->mapToGlobal(QPointF(centre + delta)), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, centre + delta);
    }
    // Whether a pop-up menu opens while `action` runs (it is closed again at once).
    bool opensAMenu(const std::function<void()>& action) {
        bool opened = false;
        // Queued before the action, because a menu that runs its own event loop keeps action()
        // from returning. The timer then fires inside that loop and closes the menu. If the action
        // does not block, processEvents() below runs the timer, so it has fired before the local
        // it refers to goes away.
        QTimer::singleShot(0, dialog.get(), [&opened] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                opened = true;
                menu->close();
            }
        });
        action();
        QApplication::processEvents();
        return opened;
    }

    // Declaration order matters: the log needs the rig's clock, the driver its machine, and the
    // inventory the driver and the boxes. dialog comes last and so would also be the first
    // destroyed.
    GuiRig rig;
    ScriptedMessageBox& boxes = rig.boxes;
    FakeRegistry registry;
    FakeWindowTitles titles;
    FakePower power;
    FakeEventLog log{rig.clock};
    MonitorDriver driver{rig.machine.io()};
    MonitorInventory inventory{driver, boxes};
    std::unique_ptr<MonitorDialog> dialog;
};

TEST_F(MonitorWindowFixture, StartsInTheTrayWithTheTreeAndListOfTheScan) {
    MonitorDialog& d = open();
    EXPECT_FALSE(d.isVisible());
    ASSERT_NE(d.tray(), nullptr);
    EXPECT_EQ(d.tray()->id(), monitor::kTrayId);
    EXPECT_EQ(d.windowTitle(), "Kov Hot Plug Application");

    ASSERT_EQ(tree().topLevelItemCount(), 1);
    QTreeWidgetItem* adapter = tree().topLevelItem(0);
    EXPECT_EQ(adapter->text(0), "Adapter 1");
    ASSERT_EQ(adapter->childCount(), 2);
    EXPECT_EQ(adapter->child(0)->text(0), "Channel 0");
    EXPECT_EQ(adapter->child(1)->text(0), "Channel 1");
    // The sum covers both channels, so this line leaves open how the four devices are split.
    EXPECT_EQ(adapter->child(0)->childCount() + adapter->child(1)->childCount(), 4);
    EXPECT_TRUE(adapter->isExpanded());

    ASSERT_EQ(list().rowCount(), kInfoRows);
    EXPECT_EQ(list().text(2, 0), "DEVICE  INFORMATION");
    EXPECT_EQ(value(0), "SCSI and RAID controller");
    EXPECT_EQ(value(1), "Adapter 1 ");
    EXPECT_EQ(value(3), "_");
    // rfind with start position 0 can match only at index 0, which makes it a prefix test. The
    // text after the heading is left open.
    EXPECT_EQ(d.messageText().rfind("[ ILLUSTRATION ] \n", 0), 0u);

    // A device's item shows its rows; the heading rows keep the list's colours.
    tree().setCurrentItem(adapter->child(1)->child(1));
    EXPECT_EQ(value(0), "ATA device");
    EXPECT_EQ(value(1), "Adapter 1 , Secondary Channel , Slave  [4]");
    EXPECT_EQ(value(3), "Hard Disk");
    EXPECT_EQ(value(9), "Single Disk");
    // The value cells of rows 0 and 1 differ in background, while the heading in row 2 has none of
    // its own, which shows as an invalid colour.
    EXPECT_EQ(list().effectiveBackground(1, 1), QColor(253, 242, 181));
    EXPECT_EQ(list().effectiveBackground(0, 1), QColor(217, 244, 250));
    EXPECT_FALSE(list().effectiveBackground(2, 0).isValid());
    EXPECT_EQ(list().effectiveText(2, 0), QColor(202, 0, 101));
    EXPECT_EQ(list().effectiveText(4, 1), QColor(0, 0, 227));

    // Going from a device to its channel must replace the old values: the first becomes a single
    // space, so "ATA device" does not linger.
    tree().setCurrentItem(adapter->child(0));
    EXPECT_EQ(value(0), " ");
    EXPECT_EQ(value(1), "Adapter 1 , Primary Channel ");
}

TEST_F(MonitorWindowFixture, WithoutANotificationAreaTheWindowStaysOnScreenAndCloseEndsIt) {
    MonitorDialog& d = open(false);
    EXPECT_FALSE(d.trayMode());
    EXPECT_EQ(d.tray(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return d.isVisible(); }));
    bool finished = false;
    // Connected before close(), so the signal cannot be missed. With a tray the same close() only
    // hides the window.
    QObject::connect(&d, &QDialog::finished, [&] { finished = true; });
    d.close();
    EXPECT_TRUE(waitUntil([&] { return finished; })) << "the close button ends the program";
    EXPECT_FALSE(titles.exists(kMonitorTitle));
    EXPECT_EQ(d.tray(), nullptr);
}

TEST_F(MonitorWindowFixture, CloseHidesIntoTheTrayAndTheMenuBringsItBack) {
    MonitorDialog& d = open();
    d.onCommand(monitor::kDeviceInformation);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.trayMode());
    // The icon exists only in tray mode: gone while the window is shown, created again by close().
    EXPECT_EQ(d.tray(), nullptr);
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.trayMode());
    ASSERT_NE(d.tray(), nullptr);
    // Calls the icon's handler directly with its own id. Visibility and tray mode are awaited
    // together, so a window that is shown but still counts as in the tray does not pass.
    d.tray()->onTrayNotification(monitor::kTrayId, CSystemTray::Notification::LeftDoubleClick);
    EXPECT_TRUE(waitUntil([&] { return d.isVisible() && !d.trayMode(); }));
}

TEST_F(MonitorWindowFixture, ExitFreesTheTitleAndEndsTheWatcherAtOnce) {
    MonitorDialog& d = open();
    EXPECT_TRUE(titles.exists(kMonitorTitle)) << "a second copy finds the window";
    bool finished = false;
    QObject::connect(&d, &QDialog::finished, [&] { finished = true; });
    d.onCommand(monitor::kExit);
    // Checked without a wait: the title must be free as soon as the command returns, whereas the
    // dialog's finish and the watcher's end may follow later.
    EXPECT_FALSE(titles.exists(kMonitorTitle)) << "a copy started now opens its window";
    EXPECT_EQ(d.tray(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    // The log's wait never times out here: the exit itself ends it.
    EXPECT_TRUE(waitUntil([&] { return d.watchers()->liveRuns() == 0; }));
}

TEST_F(MonitorWindowFixture, APlugOutRecordRestoresTheWindowWithItsMessage) {
    MonitorDialog& d = open();
    ASSERT_FALSE(d.isVisible());
    // The disk leaves before the record is written, so the scan that the record sets off finds it
    // gone. In the other order the scan could still see it.
    ASSERT_TRUE(rig.machine.machine().unplug({0, 2, 0}, false).ok);
    log.write({driverRecord(2, kPluggedOutUnsafely)});
    ASSERT_TRUE(waitUntil([&] { return d.isVisible(); }));
    EXPECT_FALSE(d.trayMode());
    EXPECT_EQ(d.messageText().rfind("[ DEVICE PLUG OUT UNSAFELY ] \n- Adapter 1 find a device "
                                    "plugged out unsafely.\n",
                                    0),
              0u);
    // The label must show the whole text that messageText() reports, not just its heading.
    EXPECT_EQ(control<QLabel>(d, monitor::kMessage)->text().toStdString(), d.messageText());
    EXPECT_EQ(tree().topLevelItem(0)->child(1)->childCount(), 1); // the tree was rebuilt
}

TEST_F(MonitorWindowFixture, SplitterBarsMoveTheirNeighboursWithinFiftyPixels) {
    MonitorDialog& d = open(false);
    auto* bar = control<SplitterBar>(d, monitor::kVerticalBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), SplitterBar::kThickness);
    const QRect treeBefore = tree().geometry();
    const QRect listBefore = list().geometry();
    // A pull of 200 pixels is cut to 50: the tree's right edge and the list's left edge both move
    // by 50 and the list's right edge stays, so the list loses 50 pixels of width.
    drag(monitor::kVerticalBar, {200, 0});
    EXPECT_EQ(tree().geometry().right(), treeBefore.right() + 50);
    EXPECT_EQ(list().geometry().left(), listBefore.left() + 50);
    EXPECT_EQ(list().geometry().right(), listBefore.right());
    EXPECT_EQ(bar->centreLine(), bar->maxPosition());
}

// The layout at the program's fonts.
TEST_F(MonitorWindowFixture, EveryRowOfTheListIsInViewWithoutScrolling) {
    MonitorDialog& d = open(false);
    ASSERT_TRUE(waitUntil([&] { return d.isVisible(); }));
    ColoredList& l = list();
    // A maximum of 0 means there is nothing to scroll. The loop below also requires each row's
    // rectangle to lie wholly inside the viewport.
    EXPECT_EQ(l.verticalScrollBar()->maximum(), 0);
    const QRect view = l.viewport()->rect();
    for (int r = 0; r < kInfoRows; ++r)
        EXPECT_TRUE(view.contains(l.visualItemRect(l.topLevelItem(r)))) << "row " << r;
    // Below the list, nothing overlaps: the bar, then the message area and the picture.
    const QRect bar = control<SplitterBar>(d, monitor::kHorizontalBar)->geometry();
    EXPECT_GE(bar.bottom(), l.geometry().bottom());
    EXPECT_GT(control<QLabel>(d, monitor::kMessage)->geometry().top(), bar.bottom());
    EXPECT_GT(control<QLabel>(d, monitor::kPicture)->geometry().top(), bar.bottom());
    EXPECT_LE(control<QLabel>(d, monitor::kPicture)->geometry().bottom(),
              control<QWidget>(d, monitor::kStatusBar)->geometry().top());
}

TEST_F(MonitorWindowFixture, ClickingAValueKeepsTheCaptionsInView) {
    MonitorDialog& d = open(false);
    ASSERT_TRUE(waitUntil([&] { return d.isVisible(); }));
    ColoredList& l = list();
    for (int width : {0, 50}) { // as built, and with the list narrowed by the splitter bar
        SCOPED_TRACE(width);
        if (width != 0)
            drag(monitor::kVerticalBar, {width, 0});
        // Were a value cell to reach past the edge, clicking it would let the view scroll sideways
        // to show it and push the captions in column 0 out of sight.
        EXPECT_EQ(l.horizontalScrollBar()->maximum(), 0) << "the columns fit the list";
        for (int row : {1, 6, 13}) {
            const QRect cell = l.visualRect(l.model()->index(row, 1));
            QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, cell.center());
            EXPECT_EQ(l.header()->offset(), 0) << "row " << row;
            EXPECT_EQ(l.horizontalScrollBar()->value(), 0) << "row " << row;
        }
    }
}

TEST_F(MonitorWindowFixture, ThePictureFitsItsPlaceAfterADrag) {
    MonitorDialog& d = open(false);
    ASSERT_TRUE(waitUntil([&] { return d.isVisible(); }));
    auto* picture = control<QLabel>(d, monitor::kPicture);
    for (QPoint delta : {QPoint(50, 0), QPoint(0, -50), QPoint(-50, 50)}) {
        // A delta with an x part moves the vertical bar by that part, otherwise the horizontal bar
        // takes it all. Only (-50, 50) goes on to the second drag, with (0, 50). The drags add up
        // on one window, and the third undoes the first two unless a bar's limit cuts one short.
        drag(delta.x() != 0 ? monitor::kVerticalBar : monitor::kHorizontalBar,
             delta.x() != 0 ? QPoint(delta.x(), 0) : delta);
        if (delta.x() != 0 && delta.y() != 0)
            drag(monitor::kHorizontalBar, {0, delta.y()});
        // Compared in logical pixels, like the label's rectangle: at a device pixel ratio of 2, a
        // pixmap 200 pixels wide takes up 100.
        const QSize shown = picture->pixmap().deviceIndependentSize().toSize();
        // An empty pixmap would meet both limits below, so it is ruled out first.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_LE(shown.width(), picture->contentsRect().width());
        EXPECT_LE(shown.height(), picture->contentsRect().height());
    }
}

TEST_F(MonitorWindowFixture, ARightClickOnTheTreeDoesNothingAndAboutStaysAtHand) {
    MonitorDialog& d = open(false);
    ASSERT_TRUE(waitUntil([&] { return d.isVisible(); }));
    QTreeWidgetItem* disk = tree().topLevelItem(0)->child(1)->child(1);
    const QPoint at = tree().visualItemRect(disk).center();
    QWidget* viewport = tree().viewport();
    EXPECT_FALSE(opensAMenu([&] {
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        // The click alone tests the selection. A widget opens its menu on a context-menu event, so
        // that one is sent as well.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
    }));
    EXPECT_NE(tree().currentItem(), disk) << "nor does it select";
    EXPECT_NE(value(0), "ATA device");
    // Elsewhere in the window the menu with About is there, where the tray menu is not.
    auto* message = control<QLabel>(d, monitor::kMessage);
    EXPECT_TRUE(opensAMenu([&] {
        const QPoint inside = message->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, inside, message->mapToGlobal(inside));
        QApplication::sendEvent(message, &menu);
    }));
}

TEST_F(MonitorWindowFixture, AboutAndTheResyncDialogAreAsWideAsTheirCaptions) {
    MonitorFlags flags;
    MonitorContext context{inventory,
                           registry,
                           rig.clock,
                           power,
                           rig.window,
                           rig.makeTimers,
                           flags.syncPromptAllowed,
                           flags.nonSyncDialogOpen};
    MonitorAbout about;
    ResyncDialog resync(context, 0, nullptr, boxes);
    // The casts give the list a single element type, as pointers to two different classes would
    // not deduce one.
    for (QDialog* shown : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&resync)}) {
        shown->show();
        // Read after show(), when the dialog has been given its size.
        EXPECT_GE(shown->width(), titleBarWidth(shown->windowTitle()))
            << shown->windowTitle().toStdString();
        shown->hide();
    }
}

} // namespace
} // namespace kov::test
