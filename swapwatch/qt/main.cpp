// swapwatch: the hot-plug monitor, on the emulated machine of this user.
#include "platform/SystemClock.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/local/LockFileWindowTitles.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"
#include "swapwatch/MonitorStartup.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/qt/MonitorDialog.h"
#include "swapwatch/qt/MonitorServices.h"
#include "widgets/Fonts.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace kov;
    using namespace kov::swapwatch;
    QApplication app(argc, argv);
    QApplication::setApplicationName("swapwatch");
    // The window hides into the tray; only "&Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutions();

    std::string error;
    std::unique_ptr<MonitorServices> services = connectMonitorServices(defaultMachineDir(), error);
    if (!services) {
        std::fprintf(stderr, "swapwatch: %s\n", error.c_str());
        return 1;
    }

    QtMessageBox boxes;
    SystemClock clock;
    LockFileWindowTitles titles;
    MonitorDriver driver(*services->deviceIo);
    if (StartProcess(driver, titles, boxes) != ProcessStart::OpenWindow)
        return 0;
    // Held while the window lives: a second copy finds the title.
    const auto registration = titles.announce(kMonitorTitle);

    QtWindowThread window;
    MonitorInventory inventory(driver, boxes);
    MonitorDialog dialog({inventory, *services->registry, titles, boxes, *services->eventLog, clock,
                          *services->power, window, [](TimerTarget& t) {
                              return makeQtWindowTimers(t);
                          }});
    // Not exec(): a modal run would end when the window hides into the tray; only "&Exit"
    // (which finishes the dialog) ends the program.
    QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
    dialog.startUp();
    dialog.show();
    app.exec();
    return 0;
}
