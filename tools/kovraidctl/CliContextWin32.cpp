/*
 * Builds the context on the computer's own controllers, with no machine to choose: the option is
 * off, its synopsis is empty and the default folder is an empty path. Connecting ignores both
 * parameters and never returns null, so an absent driver shows only in later requests.
 */
#include "tools/kovraidctl/CliContext.h"

#include "platform/win32/Win32DeviceIo.h"
#include "platform/win32/Win32System.h"

namespace kov::cli {

std::unique_ptr<CliContext> CliContext::connect(const std::filesystem::path&, std::string&) {
    // The driver is reached through the device names at each request; nothing to connect.
    return std::unique_ptr<CliContext>(new CliContext(std::make_unique<win32::Win32DeviceIo>(),
                                                      std::make_unique<win32::Win32System>()));
}

bool MachineOptionTaken() {
    return false;
}

std::filesystem::path DefaultMachine() {
    return {};
}

const char* MachineUsage() {
    return "Acts on this computer's controllers through their driver (as an administrator).\n"
           "Controllers, disks and arrays are numbered as 'kovraidctl info' shows them.";
}

const char* JournalFolderUsage() {
    return "%LOCALAPPDATA%\\kovraid";
}

const char* MachineSynopsis() {
    return "";
}

} // namespace kov::cli
