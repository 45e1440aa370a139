// kovraidctl resume: finishes the copies that a killed process or a restarted machine cut
// short, from their journals. A journal that is damaged or no longer describes the machine is
// refused and kept, and nothing is touched.
#include "raid/copy/CopyResume.h"
#include "raid/copy/JournalKeeper.h"
#include "raid/copy/JournalMark.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tools/kovraidctl/CliCopyVerb.h"
#include "tools/kovraidctl/CliInterrupt.h"
#include "tools/kovraidctl/CliJournal.h"
#include "tools/kovraidctl/CliReload.h"

#include <cstdio>

namespace kov::cli {
namespace {

constexpr const char* kResumeQuestion = "An interrupted copy was found: %s.\nThe disks are "
                                        "still as it left them.\n\nDo you want to finish it ?";

int usage(const std::string& message) {
    std::fprintf(stderr, "kovraidctl resume: %s\n", message.c_str());
    return kExitUsage;
}

void refuse(const std::filesystem::path& file, const std::string& why) {
    std::fprintf(stderr,
                 "kovraidctl resume: %s: %s\nNothing was touched. The journal is kept; remove it "
                 "with 'kovraidctl resume --discard %s' once it is no longer wanted.\n",
                 file.filename().string().c_str(), why.c_str(), file.filename().string().c_str());
}

void leftRunning(const std::filesystem::path& file) {
    std::fprintf(stderr,
                 "kovraidctl resume: %s: its copy is still running in another program; it is "
                 "left alone\n",
                 file.filename().string().c_str());
}

// A copy whose hand-off was cut short leaves the driver re-reading its disks for a moment:
// until it is done the controller does not open, and its disks cannot be checked. Waits for
// that (bounded) and reads the inventory again. False after a message when it did not end.
bool AwaitPendingReread(ControllerSession& session, const std::string& controllerName) {
    RaidInventory& inventory = *session.inventory;
    for (int c = 0; c < inventory.controllerCount; ++c) {
        if (ControllerName(inventory.controllers[static_cast<std::size_t>(c)]) != controllerName)
            continue;
        inventory.selectedController = static_cast<std::uint8_t>(c);
        if (RefreshAfterChange(inventory))
            return true;
        if (!RunReload(inventory))
            return false;
        session.inventory = OpenInventory(*session.context, c);
        return session.inventory != nullptr;
    }
    return true; // no such controller: the check says so
}

// Runs the copy of one journal. The exit code of that copy.
int resumeOne(const std::filesystem::path& file, const VerbEnv& env, CliJournal& journals,
              bool assumeYes, std::optional<MsgAnswer> onError) {
    if (journalRunning(file)) {
        leftRunning(file);
        return kExitRefused;
    }
    std::string error;
    const auto journal = JournalStore::load(file, error);
    if (!journal) {
        refuse(file, error.substr(error.find(": ") + 2));
        return kExitRefused;
    }
    ControllerSession session;
    if (!OpenControllerSession(env, 0, assumeYes, onError, session))
        return kExitRefused;
    if (!AwaitPendingReread(session, journal->controller))
        return kExitRefused;
    RaidInventory& inventory = *session.inventory;
    std::string why;
    const auto target = CheckJournal(inventory, *journal, why);
    if (!target) {
        refuse(file, "the journal no longer describes this machine: " + why);
        return kExitRefused;
    }
    inventory.selectedController = static_cast<std::uint8_t>(target->controller);
    for (int i = 0; i < inventory.controllerCount; ++i)
        inventory.controllers[i].selected = i == target->controller ? 1 : 0;
    MessageBox& box = session.context->messageBox;
    if (box.show({FormatText(kResumeQuestion, DescribeJournal(*journal).c_str()), kConfirmCaption,
                  MsgButtons::YesNo, MsgIcon::Exclamation, nullptr}) != MsgAnswer::Yes) {
        std::fprintf(stderr, "kovraidctl resume: %s is kept\n", file.filename().string().c_str());
        return kExitRefused;
    }

    BlockInterruptSignal(); // before the worker thread exists
    EventLoop loop(EventLoop::Time::Real);
    const ProgressControls controls = ResumeProgressControls(journal->engine);
    CliProgress view(box, controls.bar, controls.label);
    const EngineContext context = TerminalEngineContext(inventory, view, loop, journals);
    auto copy = StartResumedCopy(context, *journal, *target);
    bool succeeded = false;
    if (copy->engine && !copy->engine->ended()) {
        view.watch(copy->engine->job());
        succeeded = RunCopyDialog(loop, *copy->engine);
    } else if (copy->engine) {
        succeeded = copy->engine->succeeded();
    }
    view.watch(nullptr);
    copy->engine.reset(); // the dialog's destruction: waits for the worker
    if (succeeded && journal->engine == CopyEngine::Synchronize) {
        // What the option dialog does after a synchronisation that succeeded.
        if (!ClearNonSync(inventory, target->controller, target->array))
            std::fputs("kovraidctl resume: the non-sync mark could not be cleared on every "
                       "member\n",
                       stderr);
        RecheckAfterChange(inventory);
    }
    if (succeeded)
        PrintArraySummary(stdout, inventory, target->controller);
    return succeeded ? kExitOk : kExitRefused;
}

} // namespace

int verbResume(const VerbArgs& args, const VerbEnv& env) {
    CliArgs cli(args, {"dir", "on-error"}, {"yes", "list", "discard"});
    const auto onError = ParseOnError(cli);
    if (!cli.ok())
        return usage(cli.error());
    if (cli.positionals().size() > 1)
        return usage("name at most one journal");
    if (cli.has("list") && cli.has("discard"))
        return usage("--list and --discard exclude each other");
    CliJournal journals(cli.value("dir") ? std::filesystem::path(*cli.value("dir"))
                                         : JournalStore::defaultDir());
    const std::filesystem::path dir = journals.store().dir();
    std::vector<std::filesystem::path> files;
    if (!cli.positionals().empty()) {
        std::filesystem::path named = cli.positionals().front();
        if (!named.has_parent_path())
            named = dir / named;
        // Anything but a folder: what is not a regular file is refused by the resume and can
        // still be discarded.
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(named, ec);
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
            std::fprintf(stderr, "kovraidctl resume: no journal %s\n", named.string().c_str());
            return kExitRefused;
        }
        files.push_back(named);
    } else {
        files = journals.store().list();
    }
    if (cli.has("discard")) {
        if (cli.positionals().empty())
            return usage("--discard needs the journal to remove (see --list)");
        // Removes journals only: a path elsewhere is refused, whatever file it names.
        std::error_code ec;
        if (files.front().extension() != ".journal" ||
            !std::filesystem::equivalent(files.front().parent_path(), dir, ec))
            return usage("--discard removes journals of " + dir.string() + " only");
        // Held while it is removed, so that no copy takes it up meanwhile.
        bool running = false;
        std::string error;
        const auto mark = markJournal(files.front(), running, error);
        if (!mark) {
            if (running)
                leftRunning(files.front());
            else
                std::fprintf(stderr, "kovraidctl resume: %s\n", error.c_str());
            return kExitRefused;
        }
        if (!std::filesystem::remove(files.front(), ec)) {
            std::fprintf(stderr, "kovraidctl resume: cannot remove %s: %s\n",
                         files.front().string().c_str(), ec.message().c_str());
            return kExitRefused;
        }
        removeJournalMark(files.front());
        std::fprintf(stderr, "kovraidctl resume: %s removed\n",
                     files.front().filename().string().c_str());
        return kExitOk;
    }
    if (files.empty()) {
        std::fprintf(stderr, "kovraidctl resume: no interrupted copy in %s\n",
                     dir.string().c_str());
        return kExitOk;
    }
    if (cli.has("list")) {
        for (const auto& file : files) {
            std::string error;
            const auto journal = JournalStore::load(file, error);
            std::fprintf(stdout, "%s: %s%s\n", file.filename().string().c_str(),
                         journal
                             ? DescribeJournal(*journal).c_str()
                             : ("cannot be used: " + error.substr(error.find(": ") + 2)).c_str(),
                         journalRunning(file) ? " (running in another program)" : "");
        }
        return kExitOk;
    }
    int code = kExitOk;
    for (const auto& file : files) {
        // Unnamed, a copy that still runs is no failure of the resume: it is not cut short.
        if (cli.positionals().empty() && journalRunning(file)) {
            leftRunning(file);
            continue;
        }
        if (resumeOne(file, env, journals, cli.has("yes"), onError) != kExitOk)
            code = kExitRefused;
    }
    return code;
}

} // namespace kov::cli
