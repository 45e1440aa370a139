// Raid: the array-management utility, on the emulated machine of this user.
#include "platform/HostSystem.h"
#include "platform/SystemClock.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/local/LockFileWindowTitles.h"
#include "platform/qt/QtMessageBox.h"
#include "raid/shell/MessageTrace.h"
#include "raid/shell/RaidApp.h"
#include "widgets/Fonts.h"

#include <QApplication>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Raid");
    // The sheet hides into the tray; only "&Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kov::installFontSubstitutions();

    std::string error;
    std::unique_ptr<kov::DeviceIo> io = kov::connectMachine(kov::defaultMachineDir(), error);
    if (!io) {
        std::fprintf(stderr, "Raid: %s\n", error.c_str());
        return 1;
    }

    kov::QtMessageBox boxes;
    std::optional<kov::MessageTrace> trace;
    if (const QByteArray file = qgetenv("KOV_MESSAGE_TRACE"); !file.isEmpty())
        trace.emplace(boxes, file.toStdString());
    kov::MessageBox& messageBox = trace ? static_cast<kov::MessageBox&>(*trace) : boxes;

    kov::SystemClock clock;
    kov::HostSystem system;
    kov::HeapAllocator allocator;
    kov::LockFileWindowTitles titles;
    kov::QuietDiskEventListener listener;

    kov::RaidApp raid({{*io, messageBox, clock, system, allocator}, titles, listener});
    if (raid.InitInstance())
        raid.Run();
    return 0;
}
