#pragma once
// What every kovraidctl verb that changes configuration sectors shares: the inventory of the
// chosen controller, the one-second reload until the controller opens again, and a short
// summary of the controller's arrays afterwards.
#include "library/RaidInventory.h"
#include "platform/MachineWaits.h"
#include "platform/MessageBox.h"
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/Verbs.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace kov::cli {

// The inventory of the machine with `controller` selected. nullptr after a message on stderr
// when the machine has no such controller, or stopped answering while it was read.
std::unique_ptr<RaidInventory> OpenInventory(CliContext& context, int controller);

// The connection a verb acts through and the inventory of its controller.
struct ControllerSession {
    std::unique_ptr<CliContext> context;
    std::unique_ptr<RaidInventory> inventory;
};

// Connects to the machine of `env`, lets the terminal's boxes answer Yes when `assumeYes` and
// the copy error prompt with `onError`, then opens the inventory of `controller`. False after
// a message on stderr when either step fails.
bool OpenControllerSession(const VerbEnv& env, int controller, bool assumeYes,
                           std::optional<MsgAnswer> onError, ControllerSession& session);

// Runs RefreshAfterChange once a second (real time) until it succeeds. False after a message
// when the controller stayed closed for `limit`, or the machine is lost.
bool RunReload(RaidInventory& inventory, std::chrono::milliseconds limit = reloadBound());

// The controller's arrays (index, name, type, state, capacity, members) and single disks.
void PrintArraySummary(std::FILE* out, const RaidInventory& inventory, int controller);

// RunReload, then the summary on stdout; the verb's exit code.
int ReloadAndSummarize(RaidInventory& inventory, std::chrono::milliseconds limit = reloadBound());

} // namespace kov::cli
