// Renders the monitor's window and its dialogs on the in-process machine into PNG files of
// the directory $KOV_SCREENSHOTS (default docs/screenshots): the window on a machine with a
// RAID 0 and an out-of-step RAID 1, the About box, and the set and resync dialogs.
#include "swapwatch/qt/MonitorAbout.h"
#include "swapwatch/qt/MonitorDialog.h"
#include "swapwatch/qt/ResyncDialog.h"
#include "swapwatch/qt/SetDialog.h"
#include "tests/support/GuiRig.h"
#include "tests/swapwatch/FakeEventLog.h"
#include "tests/swapwatch/MonitorRig.h"
#include "widgets/Fonts.h"

#include <QDir>
#include <QTreeWidget>

namespace kov::test {
namespace {

using namespace kov::swapwatch;

QString outputDir() {
    const QByteArray dir = qgetenv("KOV_SCREENSHOTS");
    return dir.isEmpty() ? QStringLiteral("docs/screenshots") : QString::fromLocal8Bit(dir);
}

void save(QWidget& w, const char* name) {
    QTest::qWait(50);
    const QString file = outputDir() + "/" + name + ".png";
    ASSERT_TRUE(QDir().mkpath(outputDir()));
    ASSERT_TRUE(w.grab().save(file)) << file.toStdString();
    std::printf("%s\n", qPrintable(file));
}

TEST(SwapwatchScreenshots, WindowAndDialogs) {
    installFontSubstitutions(); // the program's fonts
    MonitorRig rig;
    rig.raid1(1);
    rig.writeConfig(2, kTypeRaid0, {3, 4}, 3000, 0, 0x32);
    rig.writeConfig(3, kTypeRaid0, {3, 4}, 3000, 0, 0x32);
    rig.boxes.setDefaultAnswer(MsgAnswer::Ok);
    FakeEventLog log{rig.clock};
    log.blockWaits();
    QtWindowThread window;
    TimersFactory timers = [](TimerTarget& t) {
        return makeQtWindowTimers(t);
    };
    MonitorDialog dialog(MonitorPorts{rig.inventory, rig.registry, rig.titles, rig.boxes, log,
                                      rig.clock, rig.power, window, timers, [] {
                                          return false;
                                      }});
    dialog.startUp();
    dialog.flags().firstPaint = 0; // no prompt: the dialogs are shown one by one below
    dialog.show();
    auto* tree = control<QTreeWidget>(dialog, monitor::kTree);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(1));
    save(dialog, "swapwatch-window");

    MonitorAbout about(&dialog);
    about.show();
    save(about, "swapwatch-about");

    MonitorContext context{rig.inventory,
                           rig.registry,
                           rig.clock,
                           rig.power,
                           window,
                           timers,
                           dialog.flags().syncPromptAllowed,
                           dialog.flags().nonSyncDialogOpen};
    SetDialog sets(context, dialog, &dialog, rig.boxes);
    sets.logic().open();
    sets.show();
    QTest::qWait(50);
    sets.logic().listFocused();
    save(sets, "swapwatch-nonsync-sets");
    sets.hide();

    ResyncDialog resync(context, 0, &dialog, rig.boxes);
    resync.logic().open();
    resync.show();
    save(resync, "swapwatch-resync");
    resync.hide();
    dialog.watchers()->stop();
    log.releaseWaits();
}

} // namespace
} // namespace kov::test
