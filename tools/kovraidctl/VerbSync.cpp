// kovraidctl sync: the Synchronize dialog of the non-sync option dialog from a terminal. On
// success, or when the operator asks for it instead of synchronising, the mark is cleared.
#include "raid/copy/NonSync.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/copy/Synchronize.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tools/kovraidctl/CliCopyVerb.h"
#include "tools/kovraidctl/CliInterrupt.h"
#include "tools/kovraidctl/CliJournal.h"
#include "tools/kovraidctl/CliReload.h"

#include <cstdio>

namespace kov::cli {
namespace {

// Checks the arguments, opens the controller session, picks the pairs to copy and runs a
// Synchronize engine on a local event loop. The engine reports through a CliProgress view that
// follows its job, so the view is attached before the start and detached before the engine is
// destroyed. Clearing the mark waits until the engine is gone, and the array summary comes last,
// whether or not the copy succeeded.
int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl sync: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

int verbSync(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller", "swap", "on-error"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    const auto onError = ParseOnError(cli);
    if (!cli.ok())
        return usage(cli.error());
    if (!controller)
        return usage("--controller is required");
    const auto array = cli.arrayArgument();
    if (!array)
        return usage(cli.error());
    // Stays empty without --swap, and the loop over it below then does nothing.
    std::vector<int> swaps;
    if (const auto swap = cli.value("swap")) {
        const auto list = CliArgs::parseIntList(*swap, 1, 2);
        if (!list)
            return usage("--swap takes 1, 2 or 1,2 (the Combination buttons)");
        swaps = *list;
    }

    ControllerSession session;
    if (!OpenControllerSession(env, *controller, cli.has("yes"), onError, session))
        return kExitRefused;
    RaidInventory& inventory = *session.inventory;
    const ArrayRecord& record = inventory.controllers[static_cast<std::size_t>(*controller)]
                                    .arrays[static_cast<std::size_t>(*array)];
    // The state of the array, not the command line, is the obstacle here, so the status is refused
    // rather than usage.
    if (!record.exists || record.nonSync == 0) {
        std::fprintf(stderr, "kovraidctl sync: array %d of controller %d is not a non-sync array\n",
                     *array, *controller);
        return kExitRefused;
    }
    SyncPairs pairs;
    if (!PickSyncPairs(inventory, *controller, *array, pairs)) {
        session.context->messageBox.show(
            {text::kCannotSynchronize, kProgramCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
        return kExitRefused;
    }

    BlockInterruptSignal(); // before the worker thread exists
    // Loop, journal and view are declared ahead of the engine, so they also outlive it when an
    // exception unwinds the function.
    EventLoop loop(EventLoop::Time::Real);
    CliJournal journal;
    CliProgress view(session.context->messageBox, sync_ctl::kProgress, sync_ctl::kProgressLabel);
    view.nameControl(sync_ctl::kSource1, "Source 1");
    view.nameControl(sync_ctl::kTarget1, "Target 1");
    view.nameControl(sync_ctl::kSource2, "Source 2");
    view.nameControl(sync_ctl::kTarget2, "Target 2");
    const EngineContext context = TerminalEngineContext(inventory, view, loop, journal);
    auto engine = std::make_unique<Synchronize>(context, *array, pairs);
    // Both stay false when initialise() fails, which skips the copy and the clearing and ends in
    // kExitRefused.
    bool succeeded = false;
    bool clear = false;
    if (engine->initialise()) {
        // The option counts from 1, combination() from 0: --swap 1,2 calls combination(0), then
        // combination(1).
        for (int s : swaps)
            engine->combination(s - 1);
        view.watch(engine->job());
        engine->start();
        succeeded = RunCopyDialog(loop, *engine);
        // Read now, because the engine no longer exists when the answer is used.
        clear = engine->clearRequested();
    }
    // The view lets go of the job first, so it is not left watching one whose engine has been
    // destroyed.
    view.watch(nullptr);
    engine.reset(); // the dialog's destruction: waits for the worker

    // What the option dialog does once the Synchronize dialog has ended.
    if (clear) {
        if (ClearNonSync(inventory, *controller, *array))
            std::fputs("kovraidctl sync: the non-sync mark was cleared\n", stderr);
        else
            std::fputs("kovraidctl sync: the non-sync mark could not be cleared on every "
                       "member\n",
                       stderr);
        // Runs after a failed clearing too, as some members may have changed by then.
        RecheckAfterChange(inventory);
    }
    PrintArraySummary(stdout, inventory, *controller);
    return succeeded ? kExitOk : kExitRefused;
}

} // namespace kov::cli
