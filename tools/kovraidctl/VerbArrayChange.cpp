/*
 * Carries out both the delete and the degrade verb; degradeOption is 0 for the first and 1 for the
 * second. The arguments are checked before a controller session is opened, then the array is
 * looked up, and for a degrade its type and state are tested. Only then does ConfirmAndDelete run,
 * and its result is turned into messages and an exit code.
 */
#include "raid/pages/ArrayRules.h"
#include "raid/pages/DeleteArray.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliChange.h"
#include "tools/kovraidctl/CliReload.h"

#include <algorithm>
#include <cstdio>

namespace kov::cli {

int RunArrayChange(const char* verb, const VerbArgs& args, const VerbEnv& env, int degradeOption) {
    CliArgs cli(args, {"controller"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    // Stays empty when the positional is missing, is one of several or is not a number in range,
    // so one test below covers all these cases.
    std::optional<int> arrayIndex;
    if (cli.ok() && cli.positionals().size() == 1)
        arrayIndex = CliArgs::parseInt(cli.positionals().front(), 0, kArraysPerController - 1);
    if (!cli.ok() || !controller || !arrayIndex) {
        std::fprintf(stderr,
                     "kovraidctl %s: %s\nusage: kovraidctl %s --controller C ARRAY [--yes]\n", verb,
                     cli.ok() ? "--controller and one ARRAY index (0 to 15) are required"
                              : cli.error().c_str(),
                     verb);
        return kExitUsage;
    }

    ControllerSession session;
    if (!OpenControllerSession(env, *controller, cli.has("yes"), std::nullopt, session))
        return kExitRefused;
    // The session owns the inventory; this pointer is good only as long as the session lives.
    RaidInventory* inventory = session.inventory.get();

    ArrayList list;
    if (!ListArrays(*inventory, *controller, list))
        return kExitRefused;
    // Only the first count slots hold array indexes. Searching further could match a leftover
    // value and accept an array that is not listed.
    const auto listed = list.slots.begin() + list.count;
    if (std::find(list.slots.begin(), listed, *arrayIndex) == listed) {
        std::fprintf(stderr, "kovraidctl: controller %d has no array %d\n", *controller,
                     *arrayIndex);
        return kExitRefused;
    }
    const ArrayRecord& array = inventory->controllers[*controller].arrays[*arrayIndex];
    if (degradeOption == 1) {
        if (array.type != kTypeRaid01) {
            std::fprintf(stderr, "kovraidctl: array %d is not a RAID 0+1 array\n", *arrayIndex);
            return kExitRefused;
        }
        if (!IsDegradePossible(*inventory, *controller, *arrayIndex)) {
            std::fputs("kovraidctl: The degrading option is available when completed RAID 0 "
                       "member of RAID 0+1 exist.\n",
                       stderr);
            return kExitRefused;
        }
    }

    // An empty result is different from any ChangeResult: it is reported as nothing changed, and
    // no reload follows.
    const auto result = ConfirmAndDelete(*inventory, *controller, *arrayIndex, degradeOption);
    if (!result) {
        std::fputs("kovraidctl: nothing was changed\n", stderr);
        return kExitRefused;
    }
    switch (*result) {
    case ChangeResult::Applied:
        return ReloadAndSummarize(*inventory);
    case ChangeResult::NotPossible:
        std::fprintf(stderr,
                     "kovraidctl: the configuration sector of array %d could not be read; "
                     "nothing was changed\n",
                     *arrayIndex);
        break;
    // The reload's own result is not used, because the exit code stays a refusal even when the
    // reload works: the action is unfinished.
    case ChangeResult::WriteFailed:
        std::fprintf(stderr,
                     "kovraidctl: a member's configuration sector could not be written; the "
                     "action stopped there and the driver re-read what was written: run "
                     "kovraidctl %s again on the array that is left to finish it\n",
                     verb);
        RunReload(*inventory);
        break;
    case ChangeResult::ApplyFailed:
    case ChangeResult::InUse:
        break; // the driver's refusal, or which disk another program uses, was shown
    case ChangeResult::Changed:
        std::fputs("kovraidctl: nothing was changed\n", stderr); // after the box that says why
        break;
    }
    return kExitRefused;
}

} // namespace kov::cli
