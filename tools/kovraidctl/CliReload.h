#pragma once
// What every kovraidctl verb that changes configuration sectors shares: the inventory of the
// chosen controller, the one-second reload until the controller opens again, and a short
// summary of the controller's arrays afterwards.
#include "library/RaidInventory.h"
#include "tools/kovraidctl/CliContext.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace kov::cli {

// The inventory of the machine with `controller` selected. nullptr after a message on stderr
// when the machine has no such controller.
std::unique_ptr<RaidInventory> OpenInventory(CliContext& context, int controller);

inline constexpr std::chrono::milliseconds kReloadLimit{std::chrono::minutes(2)};

// Runs RefreshAfterChange once a second (real time) until it succeeds. False after a message
// on stderr when the controller stayed closed for `limit`.
bool RunReload(RaidInventory& inventory, std::chrono::milliseconds limit = kReloadLimit);

// The controller's arrays (index, name, type, state, capacity, members) and single disks.
void PrintArraySummary(std::FILE* out, const RaidInventory& inventory, int controller);

// RunReload, then the summary on stdout; the verb's exit code.
int ReloadAndSummarize(RaidInventory& inventory, std::chrono::milliseconds limit = kReloadLimit);

} // namespace kov::cli
