/*
 * Opens the machine connection and wraps it in a context that owns it; when connecting fails, no
 * context is built.
 */
#include "tools/kovraidctl/CliContext.h"

#include "platform/emulated/MachineConnection.h"

namespace kov::cli {

std::unique_ptr<CliContext> CliContext::connect(const std::filesystem::path& machineDir,
                                                std::string& error) {
    auto io = connectMachine(machineDir, error);
    if (!io)
        return nullptr;
    return std::unique_ptr<CliContext>(new CliContext(std::move(io)));
}

} // namespace kov::cli
