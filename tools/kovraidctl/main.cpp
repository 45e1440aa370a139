// kovraidctl: the suite's actions from a terminal, on the same machine as the programs.
#include "kov/Version.h"
#include "tools/kovraidctl/CliArgs.h"
#include "tools/kovraidctl/CliContext.h"
#include "tools/kovraidctl/Verbs.h"

#include <cstdio>
#include <string_view>

namespace {

using namespace kov::cli;

// Takes an optional machine folder off the front of the command line, answers help and version
// requests itself, and passes the rest to the function found by name in a table. The same table
// feeds the usage text, so a verb added there is both callable and listed. The value a verb
// returns becomes the exit status of the process.
struct Verb {
    std::string_view name;
    int (*run)(const VerbArgs&, const VerbEnv&);
    std::string_view synopsis;
};

// Help lists the verbs in this order. Later lines of a synopsis carry their own indent, and the
// one for resume leaves its parenthesis open for printUsage() to close.
constexpr Verb kVerbs[] = {
    {"info", verbInfo, "info [--json]"},
    {"create", verbCreate,
     "create --controller C --type jbod|raid0|raid1|raid01|raid5 --disks D,D,...\n"
     "                 [--block 16k|32k|64k|128k|256k] [--yes]"},
    {"delete", verbDelete, "delete --controller C ARRAY [--yes]"},
    {"degrade", verbDegrade, "degrade --controller C ARRAY [--yes]"},
    {"duplicate", verbDuplicate,
     "duplicate --controller C --source D --target D [--yes] [--on-error abort|retry|ignore]"},
    {"split", verbSplit,
     "split --controller C --source D --targets D,D,... [--block SIZE] [--yes]\n"
     "                 [--on-error abort|retry|ignore]"},
    {"rebuild", verbRebuild,
     "rebuild --controller C ARRAY --disks D[,D] [--yes] [--on-error abort|retry|ignore]"},
    {"sync", verbSync,
     "sync --controller C ARRAY [--swap 1|2] [--yes] [--on-error abort|retry|ignore]"},
    {"clear-nonsync", verbClearNonSync, "clear-nonsync --controller C ARRAY [--yes]"},
    {"resume", verbResume,
     "resume [--dir DIR] [--list | --discard] [JOURNAL] [--yes]\n"
     "                 [--on-error abort|retry|ignore]   (copies cut short; default DIR:\n"
     "                 "},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: kovraidctl %sVERB [OPTIONS]\n\n%s\n\nverbs:\n", MachineSynopsis(),
                 MachineUsage());
    for (const Verb& v : kVerbs) {
        // A string_view need not end in a null character, so its length goes along as the
        // precision, which printf expects as an int.
        std::fprintf(out, "  kovraidctl %.*s", static_cast<int>(v.synopsis.size()),
                     v.synopsis.data());
        if (v.run == verbResume) // its synopsis ends with where the journals are by default
            std::fprintf(out, "%s)", JournalFolderUsage());
        std::fputc('\n', out);
    }
    std::fputs("  kovraidctl --help | --version\n"
               "\nexit status: 0 done, 1 refused or failed, 2 usage error\n",
               out);
}

} // namespace

int main(int argc, char** argv) {
    VerbArgs args(argv + 1, argv + argc);
    VerbEnv env;
    env.machineDir = DefaultMachine();
    if (!MachineOptionTaken()) {
        // No emulated machines here: --machine falls to the unknown-verb usage error.
    } else if (args.size() >= 2 && args[0] == "--machine") {
        // Recognised only ahead of the verb; --machine without a value matches neither form and
        // ends as an unknown verb.
        env.machineDir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    } else if (!args.empty() && args[0].rfind("--machine=", 0) == 0) {
        // Ten is the length of "--machine=", so --machine=m1 leaves m1, and nothing after the
        // equals sign leaves an empty path.
        env.machineDir = args[0].substr(10);
        args.erase(args.begin());
    }
    // Tested after the machine option is removed, so that option alone also gets the usage text;
    // the reads of args[0] below rely on this test.
    if (args.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printUsage(stdout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::printf("kovraidctl %s\n", kov::kSuiteVersion);
        return kExitOk;
    }
    for (const Verb& v : kVerbs) {
        if (args[0] == v.name) {
            // The verb's own name is dropped, so its function sees just what follows it.
            return v.run(VerbArgs(args.begin() + 1, args.end()), env);
        }
    }
    std::fprintf(stderr, "kovraidctl: unknown verb '%s'\n\n", args[0].c_str());
    printUsage(stderr);
    return kExitUsage;
}
