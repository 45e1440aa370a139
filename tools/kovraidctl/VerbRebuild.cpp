// kovraidctl rebuild: the Rebuild dialog of the delete / rebuild page from a terminal.
#include "raid/copy/Rebuild.h"
#include "raid/pages/ArrayRules.h"
#include "tools/kovraidctl/CliCopyVerb.h"
#include "tools/kovraidctl/CliReload.h"

#include <cstdio>

namespace kov::cli {
namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl rebuild: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

// Checks the arguments, opens the session and tests the array against the page's rule before any
// engine exists; the disks themselves are judged by the engine as they are added.
int verbRebuild(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller", "disks", "on-error"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    const auto onError = ParseOnError(cli);
    if (!cli.ok())
        return usage(cli.error());
    if (!controller || !cli.value("disks"))
        return usage("--controller and --disks are required");
    const auto array = cli.arrayArgument();
    if (!array)
        return usage(cli.error());
    const auto disks = CliArgs::parseIntList(*cli.value("disks"), 0, kDisksPerController - 1);
    // "3" and "3,5" pass, while "3,5,7" is refused.
    if (!disks || disks->empty() || disks->size() > 2)
        return usage("--disks takes one or two disk indexes, separated by a comma");

    CopyVerbSetup setup;
    // The setup is opened as a plain session, without PrepareCopyVerb: the Rebuild engine is given
    // the array index and the disks directly and uses no prepared request from here.
    if (!OpenControllerSession(env, *controller, cli.has("yes"), onError, setup))
        return kExitRefused;
    const ControllerRecord& ctrl =
        setup.inventory->controllers[static_cast<std::size_t>(*controller)];
    const ArrayRecord& record = ctrl.arrays[static_cast<std::size_t>(*array)];
    // Each index from 0 to 15 has a slot, used or not, so the record's own fields have to tell
    // whether an array is there. This comes before the rebuild test so that an empty slot gets its
    // own message.
    if (!record.exists || record.type == 0) {
        std::fprintf(stderr, "kovraidctl rebuild: controller %d has no array %d\n", *controller,
                     *array);
        return kExitRefused;
    }
    // The page offers "Rebuild" only when this holds.
    if (!IsRebuildPossible(ctrl, record)) {
        std::fprintf(stderr,
                     "kovraidctl rebuild: array %d cannot be rebuilt (it must be a broken RAID 1, "
                     "a broken RAID 0+1 with a complete half or a RAID 5 lacking one member, "
                     "and a single disk must exist)\n",
                     *array);
        return kExitRefused;
    }

    // The empty list means that no source or target line is named, since the disks are known only
    // to the engine.
    return RunCopyEngine(
        setup, rebuild_ctl::kProgress, rebuild_ctl::kProgressLabel, {},
        [&](EngineContext context) -> std::unique_ptr<CopyDialog> {
            auto engine = std::make_unique<Rebuild>(context, *array);
            // There are two ways to give up. A failed initialise() has already told the user, so
            // the ended engine is returned as it is; a refused disk is reported here, and the null
            // pointer says that there is no engine to run.
            if (!engine->initialise())
                return engine; // the failure was shown and the dialog has ended
            // Disks are offered in the order they were typed, and the first one refused stops the
            // verb, even if an earlier one was accepted. The cast loses nothing, because
            // parseIntList limited the values to 0 to 15.
            for (int d : *disks) {
                if (!engine->addDisk(static_cast<std::uint8_t>(d))) {
                    std::fprintf(stderr,
                                 "kovraidctl rebuild: disk %d is not an available single disk of "
                                 "controller %d\n",
                                 d, *controller);
                    return nullptr;
                }
            }
            return engine;
        });
}

} // namespace kov::cli
