// kovraidctl clear-nonsync: the "Clear synchronizing warning" option of the non-sync option
// dialog from a terminal.
#include "raid/copy/NonSync.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/CliReload.h"
#include "tools/kovraidctl/Verbs.h"

#include <cstdio>

namespace kov::cli {
namespace {

int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl clear-nonsync: %s\n", message.c_str());
    return kExitUsage;
}

} // namespace

// Unlike a copy verb this needs no engine: it checks the record, asks, and rewrites the members'
// marks directly.
int verbClearNonSync(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"controller"}, {"yes"});
    const auto controller = cli.intValue("controller", 0, kMaxControllers - 1);
    if (!cli.ok())
        return usage(cli.error());
    // A malformed value has already failed cli.ok(); an empty optional here means that the option
    // was not given.
    if (!controller)
        return usage("--controller is required");
    const auto array = cli.arrayArgument();
    if (!array)
        return usage(cli.error());

    ControllerSession session;
    if (!OpenControllerSession(env, *controller, cli.has("yes"), std::nullopt, session))
        return kExitRefused;
    CliContext* context = session.context.get();
    RaidInventory* inventory = session.inventory.get();
    const ArrayRecord& record = inventory->controllers[static_cast<std::size_t>(*controller)]
                                    .arrays[static_cast<std::size_t>(*array)];
    // The index range only proves that the slot exists. The slot must also hold an array that
    // carries the non-sync mark, or the user would be asked to confirm a change with nothing to
    // clear.
    if (!record.exists || record.nonSync == 0) {
        std::fprintf(stderr,
                     "kovraidctl clear-nonsync: array %d of controller %d is not a non-sync "
                     "array\n",
                     *array, *controller);
        return kExitRefused;
    }
    // The name field has a fixed size, so it is turned into a string first; FormatText then gets
    // terminated text for both places where the question names the array.
    const std::string name = RecordString(record.name.data(), record.name.size());
    if (context->messageBox.show({FormatText(text::kClearConfirm, name.c_str(), name.c_str()),
                                  text::kConfirmingCaption, MsgButtons::YesNo, MsgIcon::Exclamation,
                                  nullptr}) != MsgAnswer::Yes) {
        std::fputs("kovraidctl clear-nonsync: nothing was changed\n", stderr);
        return kExitRefused;
    }
    // The result is kept and reported last. When one member fails, others may already be
    // rewritten, so the recheck and the summary must run in both cases to show what the disks now
    // hold.
    const bool cleared = ClearNonSync(*inventory, *controller, *array);
    RecheckAfterChange(*inventory);
    PrintArraySummary(stdout, *inventory, *controller);
    if (!cleared) {
        std::fputs("kovraidctl clear-nonsync: a member's configuration sector could not be "
                   "rewritten; it keeps the mark\n",
                   stderr);
        return kExitRefused;
    }
    return kExitOk;
}

} // namespace kov::cli
