#pragma once
// Everything a verb needs to act on the machine: the connection and the platform services.
// The connection is the platform's (CliContextEmulated.cpp: the emulated machine's daemon;
// CliContextWin32.cpp: the controllers' driver on Windows).
#include "library/PlatformServices.h"
#include "library/TransferAllocator.h"
#include "platform/SystemClock.h"
#include "tools/kovraidctl/TerminalMessageBox.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov::cli {

class CliContext {
public:
    // Connects to the machine in `machineDir` (ignored where the platform has only the
    // computer's own); nullptr with a message in `error` on failure.
    static std::unique_ptr<CliContext> connect(const std::filesystem::path& machineDir,
                                               std::string& error);

    PlatformServices services() { return {*io_, messageBox, clock, *system_, allocator}; }

    TerminalMessageBox messageBox;
    SystemClock clock;
    TransferAllocator allocator;

private:
    CliContext(std::unique_ptr<DeviceIo> io, std::unique_ptr<System> system)
        : io_(std::move(io)), system_(std::move(system)) {}
    std::unique_ptr<DeviceIo> io_;
    std::unique_ptr<System> system_;
};

// Whether machines are chosen with --machine DIR (the emulated platform); Windows acts on the
// computer itself.
bool MachineOptionTaken();
// The machine when --machine is not given.
std::filesystem::path DefaultMachine();
// The usage's paragraph on what the verbs act on and how they number it.
const char* MachineUsage();
// Where the copy journals are when no --dir is given, for the usage.
const char* JournalFolderUsage();
// "[--machine DIR] " where MachineOptionTaken, for the usages' first lines.
const char* MachineSynopsis();

} // namespace kov::cli
