#pragma once
// What the duplicate and split verbs share: the creation page's path up to the copy dialog
// (single disks with their roles, the request, its checks and the page's confirmation), and
// running the dialog's engine on the terminal.
#include "raid/copy/CopyDialog.h"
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
// builds and validates the request of `type` and runs the page's checks and confirmation:
// the boot-disk warning, CheckSourceFits with `tooSmallText`, then `pageQuestion`. Nothing is
// written. Returns the exit code to stop with, or nullopt to go on.
std::optional<int> PrepareCopyVerb(const std::string& verb, const VerbEnv& env, int controller,
                                   const std::vector<int>& disks, std::uint32_t type,
                                   std::uint32_t blockSize, bool assumeYes,
                                   std::optional<MsgAnswer> onError, const char* tooSmallText,
                                   const char* pageQuestion, CopyVerbSetup& setup);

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
