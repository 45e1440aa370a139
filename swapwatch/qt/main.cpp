// swapwatch: the hot-plug monitor, on the emulated machine of this user.
#include "kov/Version.h"
#include "platform/SystemClock.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/local/LockFileWindowTitles.h"
#include "platform/qt/ProgramCommandLine.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"
#include "swapwatch/MonitorStartup.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/qt/MonitorDialog.h"
#include "swapwatch/qt/MonitorServices.h"
#include "widgets/Fonts.h"

#include <QApplication>

#include <optional>

int main(int argc, char** argv) {
    using namespace kov;
    using namespace kov::swapwatch;
    const ProgramCommandLine commandLine{
        "swapwatch", "The hot-plug monitor of the older (R2) Kov SATA RAID controllers.",
        kSuiteVersion};
    if (const std::optional<int> status = commandLine.answerInfoOptions(argc, argv))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName("swapwatch");
    QApplication::setApplicationVersion(kSuiteVersion);
    if (const std::optional<int> status = commandLine.refuseLeftovers())
        return *status;
    // The window hides into the tray; only "&Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutions();

    QtMessageBox boxes;
    std::string error;
    const std::filesystem::path machineDir = defaultMachineDir();
    std::unique_ptr<MonitorServices> services = connectMonitorServices(machineDir, error);
    if (!services) {
        reportUnreachableMachine(boxes, kMonitorCaption, machineDir, error);
        return 1;
    }

    SystemClock clock;
    LockFileWindowTitles titles;
    MonitorDriver driver(*services->deviceIo);
    if (StartProcess(driver, titles, boxes) != ProcessStart::OpenWindow)
        return 0;

    QtWindowThread window;
    MonitorInventory inventory(driver, boxes);
    MonitorDialog dialog({inventory, *services->registry, titles, boxes, *services->eventLog, clock,
                          *services->power, window, [](TimerTarget& t) {
                              return makeQtWindowTimers(t);
                          }});
    // Not exec(): a modal run would end when the window hides into the tray; only "&Exit"
    // (which finishes the dialog) ends the program. The window shows itself as it starts.
    QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
    dialog.startUp();
    app.exec();
    return 0;
}
