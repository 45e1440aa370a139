/*
 * Lets runInfo connect to the machine through a callback; the services it receives point into
 * locals of verbInfo, so they must not be used after the call returns.
 */
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/InfoCommand.h"
#include "tools/kovraidctl/Verbs.h"

#include <optional>

namespace kov::cli {

int verbInfo(const VerbArgs& args, const VerbEnv& env) {
    std::unique_ptr<CliContext> context;
    std::optional<PlatformServices> services;
    return runInfo(
        args,
        [&](std::string& error) -> const PlatformServices* {
            context = CliContext::connect(env.machineDir, error);
            if (!context)
                return nullptr;
            services.emplace(context->services());
            return &*services;
        },
        stdout, stderr);
}

} // namespace kov::cli
