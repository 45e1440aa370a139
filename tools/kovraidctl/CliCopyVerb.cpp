#include "tools/kovraidctl/CliCopyVerb.h"

#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tools/kovraidctl/CliInterrupt.h"
#include "tools/kovraidctl/CliJournal.h"
#include "tools/kovraidctl/CliReload.h"

#include <algorithm>
#include <cstdio>

namespace kov::cli {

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

std::optional<int> PrepareCopyVerb(const std::string& verb, const VerbEnv& env, int controller,
                                   const std::vector<int>& disks, std::uint32_t type,
                                   std::uint32_t blockSize, bool assumeYes,
                                   std::optional<MsgAnswer> onError, const char* tooSmallText,
                                   const char* pageQuestion, CopyVerbSetup& setup) {
    if (!OpenControllerSession(env, controller, assumeYes, onError, setup))
        return kExitRefused;
    RaidInventory& inventory = *setup.inventory;

    // The roles the page's ADD gives: the first disk is the source, the rest destinations.
    SingleDiskTable table;
    if (!CollectSingleDisks(inventory, table))
        return kExitRefused;
    for (std::size_t k = 0; k < disks.size(); ++k) {
        auto entry =
            std::find_if(table.entries.begin(), table.entries.end(), [&](const SingleDiskEntry& e) {
                return e.disk == disks[k] && e.role == kRoleAvailable;
            });
        if (entry == table.entries.end()) {
            std::fprintf(stderr, "kovraidctl %s: disk %d is not a single disk of controller %d\n",
                         verb.c_str(), disks[k], controller);
            return kExitRefused;
        }
        entry->role = k == 0 ? kRoleSource : kRoleDestination;
    }
    setup.request =
        BuildCreateRequest(inventory, table, type, blockSize, ChooseSetId(inventory, type));
    if (!PrepareCreateRequest(inventory, setup.request))
        return kExitRefused;
    MessageBox& box = setup.context->messageBox;
    if (!CheckSourceFits(inventory, setup.request)) {
        box.show({tooSmallText, kInsufficientSizeCaption, MsgButtons::Ok, MsgIcon::Exclamation,
                  nullptr});
        return kExitRefused;
    }
    if (type == kTypeRaid0 && !SplitDataFits(inventory, setup.request)) {
        box.show({kSplitDataTooLarge, kInsufficientSizeCaption, MsgButtons::Ok,
                  MsgIcon::Exclamation, nullptr});
        return kExitRefused;
    }
    if (box.show({pageQuestion, kConfirmCaption, MsgButtons::YesNo, MsgIcon::Exclamation,
                  nullptr}) != MsgAnswer::Yes) {
        std::fprintf(stderr, "kovraidctl %s: nothing was changed\n", verb.c_str());
        return kExitRefused;
    }
    return std::nullopt;
}

EngineContext TerminalEngineContext(RaidInventory& inventory, EngineView& view, EventLoop& loop,
                                    CopyJournalPort& journal) {
    return EngineContext{inventory,
                         view,
                         loop,
                         [&loop](TimerTarget& target) { return loop.timersFor(target); },
                         [&inventory] { return RefreshAfterChange(inventory); },
                         nullptr,
                         {},
                         &journal};
}

int RunCopyEngine(CopyVerbSetup& setup, int progressControl, int labelControl,
                  const std::map<int, std::string>& controlNames,
                  const std::function<std::unique_ptr<CopyDialog>(EngineContext)>& make) {
    BlockInterruptSignal(); // before the worker thread exists
    RaidInventory& inventory = *setup.inventory;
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
    if (!engine->ended()) {
        engine->start();
        succeeded = RunCopyDialog(loop, *engine);
    }
    view.watch(nullptr);
    engine.reset(); // the dialog's destruction: waits for the worker
    if (succeeded)
        PrintArraySummary(stdout, inventory, inventory.selectedController);
    return succeeded ? kExitOk : kExitRefused;
}

} // namespace kov::cli
