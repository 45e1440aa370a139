#pragma once
// The verbs of a running machine. Each is one row of its family's table, with its parts side
// by side: kovraid-emu parses the verb's command line into a JSON request, the daemon runs the
// request on the machine, and kovraid-emu prints the reply. One file per family:
// StatusVerbs.cpp, HotPlugVerbs.cpp, FaultVerbs.cpp, DataVerbs.cpp, SessionVerbs.cpp,
// RegistryVerbs.cpp, EventLogVerbs.cpp; Verbs.cpp finds a verb by its words or its name.
// A new verb is a row and its functions.
#include "emulator/Machine.h"
#include "emulator/VerbLine.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace kov::emu {

class OsServices;

// kovraid-emu's exit status.
inline constexpr int kVerbDone = 0;
inline constexpr int kVerbRefused = 1; // with the reason on stderr
inline constexpr int kVerbUsage = 2;

// A command line made into a request, with what it asks of the printing of the reply.
struct VerbCall {
    nlohmann::json request; // {"verb": name, ...arguments}
    bool json = false;      // --json: the reply printed as JSON
    std::string outFile;    // array read --out
};

// What the daemon runs a request on.
struct VerbTarget {
    Machine& machine;
    OsServices* services; // the operating-system services; nullptr when the daemon runs none
};

struct Verb {
    std::string_view name = {};  // the request's "verb"
    std::string_view words = {}; // on the command line: "status", "fault add"; empty: programs only
    // Its line in --help, or lines (the next ones indented as they stand); empty when the verb
    // is on the line of the row before.
    std::string_view help = {};
    // The usage error when its arguments do not fit and parse() gives no reason of its own;
    // empty: its help line.
    std::string_view usage = {};
    bool needsServices = false; // unknown to a daemon that runs no services
    // The arguments after the words into call (its request's "verb" already the name):
    // kVerbDone, or kVerbUsage or kVerbRefused with `why` (empty: `usage`).
    int (*parse)(VerbArgs& args, VerbCall& call, std::string& why) = nullptr;
    // The daemon's side: the request's reply, {"ok": bool, "error": reason, ...}.
    nlohmann::json (*run)(const VerbTarget& target, const nlohmann::json& request) = nullptr;
    // Prints a reply that says ok: kVerbDone, or kVerbRefused with `why`. nullptr: nothing.
    int (*print)(const VerbCall& call, const nlohmann::json& reply, std::string& why) = nullptr;
    // A verb that talks to the machine its own way (watch) and sends no request.
    int (*runHere)(const std::filesystem::path& socketPath) = nullptr;
};
// A row with words but no parse names a group of verbs ("fault"): its word alone, or followed
// by a word that names none of the group's verbs, is told `usage`.

// The families, in the order of --help.
std::span<const Verb> statusVerbs();
std::span<const Verb> hotPlugVerbs();
std::span<const Verb> faultVerbs();
std::span<const Verb> dataVerbs();
std::span<const Verb> sessionVerbs();
std::span<const Verb> registryVerbs();
std::span<const Verb> eventLogVerbs();

// The parse() of a verb that takes no arguments.
int parseNoArguments(VerbArgs& args, VerbCall& call, std::string& why);

// The verb a command line names (its words at the start of `line`) and its request; kVerbDone,
// or kVerbUsage or kVerbRefused with `why`. `verb` is set whenever one was found.
int parseVerbLine(VerbArgs line, const Verb*& verb, VerbCall& call, std::string& why);
// The verbs' lines of --help: "verbs: " before the first, each other one indented as far.
void printVerbHelp(std::ostream& out);

// Runs a request on the machine and, when given, its services: the reply as JSON text.
// Malformed requests get ok false; nothing is thrown.
std::string runCommand(const VerbTarget& target, const std::string& request);

// The machine's status as JSON text (the "status" of the status verb's reply).
std::string statusJson(const MachineStatus& status);

} // namespace kov::emu
