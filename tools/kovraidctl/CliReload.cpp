/*
 * Opens the inventory a verb works on, and after a change waits for the controller to come back
 * and prints its arrays and single disks. A session connects first, then reads the inventory
 * through that connection's services. Failures are reported on stderr here, so callers just turn
 * the false, null or exit code into their own result.
 */
#include "tools/kovraidctl/CliReload.h"

#include "library/RecordText.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/ReloadTarget.h"
#include "tools/kovraidctl/CliArgs.h"

namespace kov::cli {

std::unique_ptr<RaidInventory> OpenInventory(CliContext& context, int controller) {
    auto inventory = std::make_unique<RaidInventory>(context.services());
    // Checked before the controller number, because a machine lost during the read may leave a
    // count that means nothing.
    if (const std::string lost = context.services().io.lostReason(); !lost.empty()) {
        std::fprintf(stderr, "kovraidctl: %s\n", lost.c_str());
        return nullptr;
    }
    if (controller < 0 || controller >= inventory->controllerCount) {
        std::fprintf(stderr, "kovraidctl: no controller %d (the machine has %d)\n", controller,
                     inventory->controllerCount);
        return nullptr;
    }
    inventory->selectedController = static_cast<std::uint8_t>(controller);
    // Leaves exactly one controller flagged, in step with selectedController, which RunReload
    // later starts from.
    for (int i = 0; i < inventory->controllerCount; ++i)
        inventory->controllers[i].selected = i == controller ? 1 : 0;
    return inventory;
}

bool OpenControllerSession(const VerbEnv& env, int controller, bool assumeYes,
                           std::optional<MsgAnswer> onError, ControllerSession& session) {
    std::string error;
    session.context = CliContext::connect(env.machineDir, error);
    if (!session.context) {
        std::fprintf(stderr, "kovraidctl: %s\n", error.c_str());
        return false;
    }
    // Both answers are set before the inventory is opened, so they are in place for whatever
    // question the verb asks later.
    session.context->messageBox.setAssumeYes(assumeYes);
    session.context->messageBox.setCopyErrorAnswer(onError);
    // On failure the session keeps its connection but has no inventory, so callers must go by the
    // returned bool.
    session.inventory = OpenInventory(*session.context, controller);
    return session.inventory != nullptr;
}

// Blocks the caller, since the loop runs here in real time until the reload stops, by success or
// by giving up.
bool RunReload(RaidInventory& inventory, std::chrono::milliseconds limit) {
    EventLoop loop(EventLoop::Time::Real);
    ReloadTarget reload(loop, inventory, limit);
    reload.loop().start(inventory.selectedController);
    std::fputs("kovraidctl: waiting for the driver to re-read the configuration...\n", stderr);
    // The loop gives up by itself, with a message, at the bound or when the machine is lost.
    loop.runUntil([&] { return !reload.loop().running(); });
    return !reload.loop().gaveUp();
}

void PrintArraySummary(std::FILE* out, const RaidInventory& inventory, int controller) {
    const ControllerRecord& c = inventory.controllers[controller];
    std::fprintf(out, "controller %d: %d array(s), %d single disk(s)\n", controller, c.arrayCount,
                 c.singleDiskCount);
    static const char* const kStates[] = {"normal", "broken", "non-sync"};
    for (int a = 0; a < kArraysPerController; ++a) {
        const ArrayRecord& array = c.arrays[a];
        if (!array.exists || array.type == 0)
            continue;
        // Broken wins over non-sync: an array with both flags set prints as "broken".
        const char* state = array.broken ? kStates[1] : array.nonSync ? kStates[2] : kStates[0];
        std::fprintf(out, "  array %d: %s, %s, %s, %s, members:", a, recordText(array.name).c_str(),
                     ArrayTypeDisplayName(array.type), state,
                     recordText(array.capacityText).c_str());
        // The count comes from the record, so the second bound keeps the index inside the member
        // table.
        for (int k = 0; k < array.presentMembers && k < kMembersPerArray; ++k)
            std::fprintf(out, " %d", array.members[k].diskIndex);
        std::fprintf(out, " (%d of %d present)\n", array.presentMembers, array.memberCount);
    }
    for (int d = 0; d < kDisksPerController; ++d) {
        const DiskRecord& disk = c.disks[d];
        // Lists disks that are present at subport zero, are not ATAPI and carry no configuration;
        // the others are passed over silently.
        if (disk.present && disk.atSubportZero && !disk.isAtapi && !disk.hasConfig)
            std::fprintf(out, "  single disk %d: %s, %s\n", d, recordText(disk.model).c_str(),
                         recordText(disk.capacityText).c_str());
    }
}

// When the reload gives up, no summary is printed, as the records could still show the state
// before the change.
int ReloadAndSummarize(RaidInventory& inventory, std::chrono::milliseconds limit) {
    if (!RunReload(inventory, limit))
        return kExitRefused;
    PrintArraySummary(stdout, inventory, inventory.selectedController);
    return kExitOk;
}

} // namespace kov::cli
