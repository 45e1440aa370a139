// eventlog list, add, clear: the machine's System event log; and eventlog-info and
// eventlog-read, with which the programs read it record by record.
#include "emulator/Hex.h"
#include "emulator/OsServices.h"
#include "emulator/VerbNumbers.h"
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"

#include <iostream>
#include <optional>

namespace kov::emu {
namespace {

using nlohmann::json;

// --- command line ---------------------------------------------------------------------------

int parseList(VerbArgs& args, VerbCall& call, std::string&) {
    call.json = !args.empty() && args[0] == "--json";
    return args.size() == (call.json ? 1u : 0u) ? kVerbDone : kVerbUsage;
}

int parseAdd(VerbArgs& args, VerbCall& call, std::string& why) {
    json& req = call.request;
    std::string s;
    if (takeOption(args, "--source", s))
        req["source"] = s;
    const struct {
        const char* option;
        const char* key;
        std::uint64_t most;
    } numbers[] = {{"--id", "eventId", 0xFFFFFFFF},
                   {"--type", "eventType", 0xFFFF},
                   {"--category", "category", 0xFFFF}};
    for (const auto& o : numbers) {
        std::uint64_t n = 0;
        if (!takeOption(args, o.option, s))
            continue;
        if (!argNumber(s, o.option, o.most, n, why))
            return kVerbUsage;
        req[o.key] = n;
    }
    std::vector<std::uint8_t> data;
    if (takeOption(args, "--data", s)) {
        if (!fromHex(s, data))
            return kVerbUsage;
        req["data"] = s;
    }
    if (strayOption(args))
        return kVerbUsage;
    req["strings"] = args;
    return kVerbDone;
}

// --- the daemon -----------------------------------------------------------------------------

// The refusal of a request that names a log other than "System" (any case; the default).
std::optional<json> refusedLog(const json& req) {
    std::string log;
    if (!textField(req, "log", log))
        log = "System";
    if (log.size() == 6 && std::equal(log.begin(), log.end(), "system", [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
        }))
        return std::nullopt;
    return fail("no event log named \"" + log + "\"");
}

json recordJson(const std::vector<std::uint8_t>& raw) {
    std::string why;
    const auto e = readEventLogRecord(raw, why);
    if (!e)
        return {{"malformed", why}};
    return {{"number", e->recordNumber},     {"timeGenerated", e->timeGenerated},
            {"timeWritten", e->timeWritten}, {"eventId", e->eventId},
            {"eventType", e->eventType},     {"category", e->eventCategory},
            {"source", e->source},           {"computer", e->computer},
            {"strings", e->strings},         {"data", toHex(e->data)}};
}

json runInfo(const VerbTarget& target, const json& req) {
    if (auto refusal = refusedLog(req))
        return *refusal;
    const SystemEventLog& log = target.services->eventLog();
    return {{"ok", true}, {"count", log.count()}, {"oldest", log.oldest()}};
}

json runRead(const VerbTarget& target, const json& req) {
    if (auto refusal = refusedLog(req))
        return *refusal;
    std::uint32_t n = 0;
    if (!unsignedField(req, "number", n, 0xFFFFFFFF))
        return fail("eventlog-read needs a record number");
    const auto rec = target.services->eventLog().record(n);
    if (!rec)
        return fail("no record " + std::to_string(n));
    return {{"ok", true}, {"record", toHex(*rec)}};
}

json runList(const VerbTarget& target, const json& req) {
    if (auto refusal = refusedLog(req))
        return *refusal;
    json records = json::array();
    for (const auto& raw : target.services->eventLog().records())
        records.push_back(recordJson(raw));
    return {{"ok", true}, {"records", records}};
}

json runClear(const VerbTarget& target, const json& req) {
    if (auto refusal = refusedLog(req))
        return *refusal;
    return fromResult(target.services->clearLog());
}

// A 16-bit field when the request has it; false when it is not one.
bool optionalU16(const json& req, const char* key, std::uint16_t& out) {
    std::uint32_t n = 0;
    if (!req.contains(key))
        return true;
    if (!unsignedField(req, key, n, 0xFFFF))
        return false;
    out = static_cast<std::uint16_t>(n);
    return true;
}

// The record a request describes, or the refusal of a field that does not fit.
std::optional<json> entryFrom(const json& req, EventLogEntry& e) {
    e.source = req.value("source", "kovraid-emu");
    e.computer = req.value("computer", kMachineComputerName);
    if (req.contains("eventId") && !unsignedField(req, "eventId", e.eventId, 0xFFFFFFFF))
        return fail("eventId must be a 32-bit number");
    e.eventType = static_cast<std::uint16_t>(EventType::Information);
    if (!optionalU16(req, "eventType", e.eventType))
        return fail("eventType must be a 16-bit number");
    if (!optionalU16(req, "category", e.eventCategory))
        return fail("category must be a 16-bit number");
    if (req.contains("strings")) {
        if (!req["strings"].is_array())
            return fail("strings must be a list of texts");
        for (const json& s : req["strings"]) {
            if (!s.is_string())
                return fail("strings must be a list of texts");
            e.strings.push_back(s.get<std::string>());
        }
    }
    std::string data;
    if (textField(req, "data", data) && !fromHex(data, e.data))
        return fail("data must be hexadecimal");
    return std::nullopt;
}

json runAdd(const VerbTarget& target, const json& req) {
    if (auto refusal = refusedLog(req))
        return *refusal;
    EventLogEntry e;
    if (auto refusal = entryFrom(req, e))
        return *refusal;
    return fromResult(target.services->addRecord(e));
}

// --- replies --------------------------------------------------------------------------------

void printRecord(const json& r) {
    if (r.contains("malformed")) {
        std::cout << "malformed record: " << r["malformed"].get<std::string>() << "\n";
        return;
    }
    std::cout << r["number"].get<std::uint32_t>() << "  " << r["source"].get<std::string>()
              << "  id " << r["eventId"].get<std::uint32_t>() << "  type "
              << r["eventType"].get<int>();
    for (const json& s : r["strings"])
        std::cout << "  \"" << s.get<std::string>() << "\"";
    if (!r["data"].get<std::string>().empty())
        std::cout << "  data " << r["data"].get<std::string>();
    std::cout << "\n";
}

int printList(const VerbCall& call, const json& reply, std::string&) {
    if (call.json)
        std::cout << reply["records"].dump(2) << "\n";
    else
        for (const json& r : reply["records"])
            printRecord(r);
    return kVerbDone;
}

constexpr Verb kVerbs[] = {
    {.name = "eventlog-list",
     .words = "eventlog list",
     .help = "eventlog list [--json] | clear",
     .usage = "eventlog list [--json]",
     .needsServices = true,
     .parse = parseList,
     .run = runList,
     .print = printList},
    {.name = "eventlog-add",
     .words = "eventlog add",
     .help = "eventlog add [--source NAME] [--id N] [--type N] [--category N]\n"
             "                    [--data HEX] [STRING...]",
     .usage = "eventlog add [--source NAME] [--id N] [--type N] [--category N] [--data HEX] "
              "[STRING...]",
     .needsServices = true,
     .parse = parseAdd,
     .run = runAdd},
    {.name = "eventlog-clear",
     .words = "eventlog clear",
     .usage = "eventlog clear takes no arguments",
     .needsServices = true,
     .parse = parseNoArguments,
     .run = runClear},
    {.name = "eventlog-info", .needsServices = true, .run = runInfo},
    {.name = "eventlog-read", .needsServices = true, .run = runRead},
    {.words = "eventlog", .usage = "eventlog needs list, add or clear"},
};

} // namespace

std::span<const Verb> eventLogVerbs() {
    return kVerbs;
}

} // namespace kov::emu
