// Raid: the array-management utility, on the emulated machine of this user.
#include "kov/Version.h"
#include "library/TransferAllocator.h"
#include "platform/HostSystem.h"
#include "platform/SystemClock.h"
#include "platform/emulated/EmulatedPlatform.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/local/LockFileWindowTitles.h"
#include "platform/qt/ProgramCommandLine.h"
#include "platform/qt/QtMessageBox.h"
#include "raid/shell/MessageTrace.h"
#include "raid/shell/RaidApp.h"
#include "raid/shell/SheetHotPlug.h"
#include "raid/shell/ShellTexts.h"
#include "widgets/Fonts.h"

#include <QApplication>

#include <optional>

namespace {

class EndOnSessionEnd final : public kov::PowerListener {
public:
    explicit EndOnSessionEnd(kov::CHighColorPropertySheet& sheet) : sheet_(sheet) {}
    void powerBroadcast(std::uint32_t) override {}
    // On the service's thread: the exit runs on the window thread.
    void endSession() override {
        QMetaObject::invokeMethod(&sheet_, [this] { sheet_.OnCommand(kov::shell::kCmdExit); });
    }

private:
    kov::CHighColorPropertySheet& sheet_;
};

} // namespace

int main(int argc, char** argv) {
    const kov::ProgramCommandLine commandLine{
        "Raid", "The array-management utility of the Kov SATA RAID controllers.",
        kov::kSuiteVersion};
    if (const std::optional<int> status = commandLine.answerInfoOptions(argc, argv))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Raid");
    QApplication::setApplicationVersion(kov::kSuiteVersion);
    if (const std::optional<int> status = commandLine.refuseLeftovers())
        return *status;
    // The sheet hides into the tray; only "&Exit" ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    kov::installFontSubstitutions();

    kov::QtMessageBox boxes;
    std::optional<kov::MessageTrace> trace;
    if (const QByteArray file = qgetenv("KOV_MESSAGE_TRACE"); !file.isEmpty())
        trace.emplace(boxes, file.toStdString());
    kov::MessageBox& messageBox = trace ? static_cast<kov::MessageBox&>(*trace) : boxes;

    std::string error;
    const std::filesystem::path machineDir = kov::defaultMachineDir();
    std::unique_ptr<kov::EmulatedPlatform> machine = kov::connectPlatform(machineDir, error);
    if (!machine) {
        kov::reportUnreachableMachine(messageBox, kov::kProgramCaption, machineDir, error);
        return 1;
    }

    kov::SystemClock clock;
    kov::HostSystem system;
    kov::TransferAllocator allocator; // chunk buffers straight in the transport's shared memory
    kov::LockFileWindowTitles titles;
    kov::SheetHotPlug hotPlug(*machine->managementEvents);
    kov::StoreJournalPort journal(kov::JournalStore::defaultDir());

    kov::RaidApp raid({{*machine->deviceIo, messageBox, clock, system, allocator},
                       titles,
                       *machine->registry,
                       hotPlug,
                       nullptr,
                       {},
                       &journal});
    if (!raid.InitInstance()) {
        // A machine that stopped answering while it was asked is no machine without
        // controllers: say so, as when none answers at all.
        if (const std::string lost = machine->deviceIo->lostReason(); !lost.empty()) {
            kov::reportUnreachableMachine(messageBox, kov::kProgramCaption, machineDir, lost);
            return 1;
        }
        return 0;
    }
    hotPlug.attach(*raid.inventory(), *raid.sheet());
    // A restart of the machine ends the program as a shutdown would: through "&Exit".
    EndOnSessionEnd ending(*raid.sheet());
    std::unique_ptr<kov::PowerSubscription> power = machine->power->listen(ending);
    raid.Run();
    return 0;
}
