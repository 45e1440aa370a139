// plug, unplug, unstable: a disk plugged in, pulled out, or its link reported unstable.
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"

#include <optional>

namespace kov::emu {
namespace {

using nlohmann::json;

// SLOT PORT [SUBPORT], after the verb took its own flag.
int parseDisk(const std::string& verb, VerbArgs& args, VerbCall& call, std::string& why) {
    if (const auto stray = strayOption(args)) {
        why = verb + " does not take " + *stray;
        return kVerbUsage;
    }
    if (args.size() < 2 || args.size() > 3)
        return kVerbUsage;
    if (!argAddress(args, 0, call.request, false, why)) {
        why = verb + ": " + why;
        return kVerbUsage;
    }
    return kVerbDone;
}

int parsePlug(VerbArgs& args, VerbCall& call, std::string& why) {
    call.request["blank"] = takeFlag(args, "--blank");
    return parseDisk("plug", args, call, why);
}
int parseUnplug(VerbArgs& args, VerbCall& call, std::string& why) {
    call.request["safe"] = takeFlag(args, "--safe");
    return parseDisk("unplug", args, call, why);
}
int parseUnstable(VerbArgs& args, VerbCall& call, std::string& why) {
    return parseDisk("unstable", args, call, why);
}

std::optional<DiskAddress> requestedDisk(const json& request) {
    DiskAddress at;
    return addressField(request, at) ? std::optional(at) : std::nullopt;
}
const char* const kNoDisk = "plug, unplug and unstable need slot, port and subport";

json runPlug(const VerbTarget& target, const json& request) {
    const auto at = requestedDisk(request);
    return at ? fromResult(target.machine.plug(*at, request.value("blank", false))) : fail(kNoDisk);
}
json runUnplug(const VerbTarget& target, const json& request) {
    const auto at = requestedDisk(request);
    return at ? fromResult(target.machine.unplug(*at, request.value("safe", false)))
              : fail(kNoDisk);
}
json runUnstable(const VerbTarget& target, const json& request) {
    const auto at = requestedDisk(request);
    return at ? fromResult(target.machine.makeUnstable(*at)) : fail(kNoDisk);
}

constexpr Verb kVerbs[] = {
    {.name = "plug",
     .words = "plug",
     .help = "plug [--blank] SLOT PORT [SUBPORT]",
     .usage = "plug needs SLOT PORT [SUBPORT]",
     .parse = parsePlug,
     .run = runPlug},
    {.name = "unplug",
     .words = "unplug",
     .help = "unplug [--safe] SLOT PORT [SUBPORT]",
     .usage = "unplug needs SLOT PORT [SUBPORT]",
     .parse = parseUnplug,
     .run = runUnplug},
    {.name = "unstable",
     .words = "unstable",
     .help = "unstable SLOT PORT [SUBPORT]",
     .usage = "unstable needs SLOT PORT [SUBPORT]",
     .parse = parseUnstable,
     .run = runUnstable},
};

} // namespace

std::span<const Verb> hotPlugVerbs() {
    return kVerbs;
}

} // namespace kov::emu
