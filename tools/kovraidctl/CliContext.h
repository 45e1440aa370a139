#pragma once
// Everything a verb needs to act on the machine: the connection and the platform services.
#include "library/PlatformServices.h"
#include "library/TransferAllocator.h"
#include "platform/HostSystem.h"
#include "platform/SystemClock.h"
#include "tools/kovraidctl/TerminalMessageBox.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov::cli {

class CliContext {
public:
    // Connects to the machine in `machineDir`; nullptr with a message in `error` on failure.
    static std::unique_ptr<CliContext> connect(const std::filesystem::path& machineDir,
                                               std::string& error);

    PlatformServices services() { return {*io_, messageBox, clock, system, allocator}; }

    TerminalMessageBox messageBox;
    SystemClock clock;
    HostSystem system;
    TransferAllocator allocator;

private:
    explicit CliContext(std::unique_ptr<DeviceIo> io) : io_(std::move(io)) {}
    std::unique_ptr<DeviceIo> io_;
};

} // namespace kov::cli
