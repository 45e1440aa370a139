/*
 * Builds the context on the emulated machine: the connection made for the given folder becomes the
 * device access, paired with the host's own system services. The other functions give the option,
 * default and usage texts that go with choosing a machine by folder.
 */
#include "tools/kovraidctl/CliContext.h"

#include "platform/HostSystem.h"
#include "platform/emulated/MachineConnection.h"

namespace kov::cli {

std::unique_ptr<CliContext> CliContext::connect(const std::filesystem::path& machineDir,
                                                std::string& error) {
    auto io = connectMachine(machineDir, error);
    if (!io)
        return nullptr;
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<CliContext>(
        new CliContext(std::move(io), std::make_unique<HostSystem>()));
}

bool MachineOptionTaken() {
    return true;
}

std::filesystem::path DefaultMachine() {
    return defaultMachineDir();
}

const char* MachineUsage() {
    return "Acts on the emulated machine in DIR (default: $KOVRAID_MACHINE, else the\n"
           "user's data directory). Controllers, disks and arrays are numbered as\n"
           "'kovraidctl info' shows them.";
}

const char* JournalFolderUsage() {
    return "$XDG_STATE_HOME/kovraid, else ~/.local/state/kovraid";
}

const char* MachineSynopsis() {
    return "[--machine DIR] ";
}

} // namespace kov::cli
