#pragma once
// What the duplicate and split verbs share: the create operation of the creation page (single
// disks with their roles, the request, its checks and the page's question) with the dialog's
// engine run on the terminal in place of the copy dialog.
#include "raid/copy/CopyDialog.h"
#include "raid/pages/CreateOperation.h"
#include "raid/pages/CreateRequest.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/CliProgress.h"
#include "tools/kovraidctl/CliReload.h"
#include "tools/kovraidctl/Verbs.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kov::cli {

// --on-error abort|retry|ignore: the answer to give the copy error prompt (none when the option
// is absent). Another value sets the usage error of `args`.
std::optional<MsgAnswer> ParseOnError(CliArgs& args);

struct CopyVerbSetup : ControllerSession {
    CreateRequest request;
};

// Connects, selects the controller, gives the disks their roles (the first is the source),
// builds the request of `mode` (Duplicate or Split) and runs the create operation
// (RunCreate): its checks and questions, then `runEngine` where the page opens the copy
// dialog. The verb's exit code: runEngine's, or 1 when the operation stopped before it.
int RunCopyVerb(const std::string& verb, const VerbEnv& env, int controller,
                const std::vector<int>& disks, CreateMode mode, std::uint32_t blockSize,
                bool assumeYes, std::optional<MsgAnswer> onError,
                const std::function<int(CopyVerbSetup&)>& runEngine);

} // namespace kov::cli

namespace kov::cli {

// What an engine runs with on the terminal: the real-time loop's timers, the controller's
// refresh, the copy's journal.
EngineContext TerminalEngineContext(RaidInventory& inventory, EngineView& view, EventLoop& loop,
                                    CopyJournalPort& journal);

// Runs a copy engine created by `make` on the terminal: initialisation, START (the dialog's
// own confirmation), the progress bar until the dialog ends, then the controller's arrays.
// Exit 0 when the engine reported success, 1 otherwise.
int RunCopyEngine(CopyVerbSetup& setup, int progressControl, int labelControl,
                  const std::map<int, std::string>& controlNames,
                  const std::function<std::unique_ptr<CopyDialog>(EngineContext)>& make);

} // namespace kov::cli
