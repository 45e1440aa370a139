// kovraidctl duplicate: the create page's "Create and Duplicate for DATA disk" from a terminal.
#include "raid/copy/MirrorDuplicate.h"
#include "tools/kovraidctl/CliCopyVerb.h"

#include <cstdio>

namespace kov::cli {
namespace {

// Returns the exit code so that a caller can print and leave in one statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl duplicate: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

// Checks the whole command line first; RunCopyVerb, which gets the controller and the disks, is
// reached only with a complete and consistent set.
int verbDuplicate(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller", "source", "target", "on-error"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    const auto source = cli.intValue("source", 0, kDisksPerController - 1);
    const auto target = cli.intValue("target", 0, kDisksPerController - 1);
    const auto onError = ParseOnError(cli);
    if (!cli.ok())
        return usage(cli.error());
    if (!controller || !source || !target)
        return usage("--controller, --source and --target are required");
    if (!cli.positionals().empty())
        return usage("unexpected argument '" + cli.positionals().front() + "'");
    // The range checks look at each index alone, so source 2 with target 2 passes them and has to
    // be caught here.
    if (*source == *target)
        return usage("the source and the target must be different disks");

    // The order of the disk list matters: source first, then target.
    return RunCopyVerb(
        "duplicate", env, *controller, {*source, *target}, CreateMode::Duplicate, 0, cli.has("yes"),
        onError, [](CopyVerbSetup& setup) {
            // The inner function builds the engine from the context it is handed and the request
            // in setup, which it holds by reference, so setup must outlive it. initDialog runs
            // before the engine is handed over as a CopyDialog.
            return RunCopyEngine(
                setup, duplicate::kProgressBar, duplicate::kProgressLabel,
                {{duplicate::kSourceEdit, "Source"}, {duplicate::kTargetEdit, "Target"}},
                [&setup](EngineContext context) -> std::unique_ptr<CopyDialog> {
                    auto engine = std::make_unique<MirrorDuplicate>(context, setup.request);
                    engine->initDialog();
                    return engine;
                });
        });
}

} // namespace kov::cli
