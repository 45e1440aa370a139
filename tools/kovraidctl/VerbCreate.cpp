// kovraidctl create: the create page's create-only path from a terminal.
#include "raid/pages/ArrayNames.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateOperation.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliReload.h"
#include "tools/kovraidctl/Verbs.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace kov::cli {
namespace {

// Keys are matched exactly, so "RAID1" in capitals is a usage error.
const std::map<std::string, std::uint32_t> kTypes = {
    {"jbod", kTypeJbod},     {"raid0", kTypeRaid0}, {"raid1", kTypeRaid1},
    {"raid01", kTypeRaid01}, {"raid5", kTypeRaid5},
};
// The values count 512-byte units: 16k is 16384 / 512 = 32, and 256k is 512.
const std::map<std::string, std::uint32_t> kBlocks = {
    {"16k", 32}, {"32k", 64}, {"64k", 128}, {"128k", 256}, {"256k", 512},
};

int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl create: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

// All usage checks come before the session is opened, so a bad command line ends with the usage
// exit code without reaching a controller. After that point failures give the refused code.
int verbCreate(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller", "type", "disks", "block"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    if (!cli.ok())
        return usage(cli.error());
    if (!controller || !cli.value("type") || !cli.value("disks"))
        return usage("--controller, --type and --disks are required");
    if (!cli.positionals().empty())
        return usage("unexpected argument '" + cli.positionals().front() + "'");
    const auto type = kTypes.find(*cli.value("type"));
    if (type == kTypes.end())
        return usage("--type takes jbod, raid0, raid1, raid01 or raid5");
    const auto disks = CliArgs::parseIntList(*cli.value("disks"), 0, kDisksPerController - 1);
    if (!disks)
        return usage("--disks takes disk indexes from 0 to 15, separated by commas");
    // Counts each index in the whole list, so "2,3,2" is refused at its first entry with disk 2
    // named. One disk cannot fill two roles.
    for (std::size_t k = 0; k < disks->size(); ++k)
        if (std::count(disks->begin(), disks->end(), (*disks)[k]) > 1)
            return usage("disk " + std::to_string((*disks)[k]) + " is named twice");
    std::uint32_t blockSize = kDefaultBlockSize;
    // Without the option the default size is kept for each type. A size given for a type without a
    // block size is refused, not ignored, so the user is not left believing it took effect.
    if (auto block = cli.value("block")) {
        const auto found = kBlocks.find(*block);
        if (found == kBlocks.end())
            return usage("--block takes 16k, 32k, 64k, 128k or 256k");
        if (!OptionsOfType(type->second).blockSize)
            return usage("--block applies to raid0 and raid01 only");
        blockSize = found->second;
    }

    ControllerSession session;
    if (!OpenControllerSession(env, *controller, cli.has("yes"), std::nullopt, session))
        return kExitRefused;
    RaidInventory* inventory = session.inventory.get();

    // The disks take the roles the page's ADD gives them: the first is the source.
    SingleDiskTable table;
    if (!CollectSingleDisks(*inventory, table))
        return kExitRefused;
    // A value here is the first problem disk, not a success: an empty result means that the disks
    // named all got a role. The table must have been filled by CollectSingleDisks before.
    if (const auto stray = AssignCreateRoles(table, *disks)) {
        std::fprintf(stderr, "kovraidctl: disk %d is not a single disk of controller %d\n", *stray,
                     *controller);
        return kExitRefused;
    }

    // The same set id goes into the request and into the name printed below, so the message names
    // the array that is being created.
    const std::uint8_t setId = ChooseSetId(*inventory, type->second);
    CreateRequest request = BuildCreateRequest(*inventory, table, type->second, blockSize, setId);
    std::fprintf(stderr, "kovraidctl: creating %s (%s)\n",
                 CreatePageArrayName(type->second, setId).c_str(),
                 ArrayTypeDisplayName(type->second));
    // The outcomes fall into groups: Created reloads and summarizes, WriteFailed reloads but still
    // exits as refused, and the next two return without a further message. The rest break out to
    // the shared "nothing was changed" line, so an outcome that may have altered a disk must not
    // join them.
    switch (RunCreate(*inventory, request, CreateMode::CreateOnly, {})) {
    case CreateOutcome::Created:
        return ReloadAndSummarize(*inventory);
    case CreateOutcome::WriteFailed:
        std::fputs("kovraidctl: a member's configuration sector could not be written; the "
                   "action stopped there and the driver re-read what was written: the members "
                   "written before it show as a broken array, which kovraidctl delete removes\n",
                   stderr);
        RunReload(*inventory);
        return kExitRefused;
    case CreateOutcome::ApplyFailed:
    case CreateOutcome::CopyDialogRan:
        return kExitRefused;
    case CreateOutcome::Stopped:
    case CreateOutcome::Declined:
    case CreateOutcome::Changed:
    case CreateOutcome::InUse: // which disk another program uses was shown
        break;
    }
    std::fputs("kovraidctl: nothing was changed\n", stderr);
    return kExitRefused;
}

} // namespace kov::cli
