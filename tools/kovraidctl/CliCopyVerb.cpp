/*
 * Runs a verb that creates an array by copying disks. RunCopyVerb opens the controller session,
 * gives the disks their roles, builds the request and hands it to RunCreate, whose callback runs
 * the verb's engine. RunCopyEngine is the terminal side of such an engine: it sets up the loop,
 * journal and progress view, drives the dialog to its end and turns the result into an exit code.
 */
#include "tools/kovraidctl/CliCopyVerb.h"

#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tools/kovraidctl/CliInterrupt.h"
#include "tools/kovraidctl/CliJournal.h"
#include "tools/kovraidctl/CliReload.h"

#include <cstdio>

namespace kov::cli {

// An absent option and a bad word both give an empty result; only the bad word also sets the error
// in args.
std::optional<MsgAnswer> ParseOnError(CliArgs& args) {
    const auto value = args.value("on-error");
    if (!value)
        return std::nullopt;
    if (*value == "abort")
        return MsgAnswer::Abort;
    if (*value == "retry")
        return MsgAnswer::Retry;
    if (*value == "ignore")
        return MsgAnswer::Ignore;
    args.fail("--on-error takes abort, retry or ignore");
    return std::nullopt;
}

int RunCopyVerb(const std::string& verb, const VerbEnv& env, int controller,
                const std::vector<int>& disks, CreateMode mode, std::uint32_t blockSize,
                bool assumeYes, std::optional<MsgAnswer> onError,
                const std::function<int(CopyVerbSetup&)>& runEngine) {
    CopyVerbSetup setup;
    if (!OpenControllerSession(env, controller, assumeYes, onError, setup))
        return kExitRefused;
    RaidInventory& inventory = *setup.inventory;

    // The roles the page's ADD gives: the first disk is the source, the rest destinations.
    SingleDiskTable table;
    if (!CollectSingleDisks(inventory, table))
        return kExitRefused;
    if (const auto stray = AssignCreateRoles(table, disks)) {
        std::fprintf(stderr, "kovraidctl %s: disk %d is not a single disk of controller %d\n",
                     verb.c_str(), *stray, controller);
        return kExitRefused;
    }
    const std::uint32_t type = mode == CreateMode::Split ? kTypeRaid0 : kTypeRaid1;
    setup.request =
        BuildCreateRequest(inventory, table, type, blockSize, ChooseSetId(inventory, type));
    // Stays refused unless the callback runs, and is returned only for CopyDialogRan. The callback
    // ignores its own arguments because setup already holds the request.
    int exitCode = kExitRefused;
    switch (RunCreate(inventory, setup.request, mode,
                      [&](CreateMode, const CreateRequest&) { exitCode = runEngine(setup); })) {
    case CreateOutcome::CopyDialogRan:
        return exitCode;
    case CreateOutcome::Declined:
    case CreateOutcome::Changed:
        std::fprintf(stderr, "kovraidctl %s: nothing was changed\n", verb.c_str());
        break;
    case CreateOutcome::Stopped:
    case CreateOutcome::Created:
    case CreateOutcome::WriteFailed:
    case CreateOutcome::ApplyFailed:
    case CreateOutcome::InUse:
        break;
    }
    return kExitRefused;
}

// The context refers to the inventory, view, loop and journal without owning them, so all four
// must outlive the engine made from it.
EngineContext TerminalEngineContext(RaidInventory& inventory, EngineView& view, EventLoop& loop,
                                    CopyJournalPort& journal) {
    return EngineContext{inventory,
                         view,
                         loop,
                         [&loop](TimerTarget& target) { return loop.timersFor(target); },
                         [&inventory](int c) { return RefreshAfterChange(inventory, c); },
                         nullptr,
                         {},
                         &journal};
}

int RunCopyEngine(CopyVerbSetup& setup, int progressControl, int labelControl,
                  const std::map<int, std::string>& controlNames,
                  const std::function<std::unique_ptr<CopyDialog>(EngineContext)>& make) {
    BlockInterruptSignal(); // before the worker thread exists
    RaidInventory& inventory = *setup.inventory;
    // Loop, journal and view are declared before the engine, so they are still there when it is
    // destroyed, on the early return as well.
    EventLoop loop(EventLoop::Time::Real);
    CliJournal journal;
    CliProgress view(setup.context->messageBox, progressControl, labelControl);
    for (const auto& [control, name] : controlNames)
        view.nameControl(control, name);
    const EngineContext context = TerminalEngineContext(inventory, view, loop, journal);
    std::unique_ptr<CopyDialog> engine = make(context);
    if (!engine)
        return kExitRefused;
    view.watch(engine->job());
    bool succeeded = false;
    // An engine that has already ended when made is not started; succeeded stays false and the
    // exit code is refused.
    if (!engine->ended()) {
        engine->start();
        succeeded = RunCopyDialog(loop, *engine);
    }
    // The view lets go of the job before the engine is destroyed, so it is not left watching a job
    // that is gone.
    view.watch(nullptr);
    engine.reset(); // the dialog's destruction: waits for the worker
    // Printed after the reset, when the worker has finished and no progress output can mix with
    // the summary.
    if (succeeded)
        PrintArraySummary(stdout, inventory, inventory.selectedController);
    return succeeded ? kExitOk : kExitRefused;
}

} // namespace kov::cli
