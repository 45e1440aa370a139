// registry get, set, delete, list, create: the machine's registry (HKEY_LOCAL_MACHINE), and
// registry-open, which the programs send before they use a key.
#include "emulator/Hex.h"
#include "emulator/OsServices.h"
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"

#include <cstdio>
#include <iostream>
#include <optional>

namespace kov::emu {
namespace {

using nlohmann::json;

// --- command line ---------------------------------------------------------------------------

int parseGet(VerbArgs& args, VerbCall& call, std::string&) {
    if (args.size() != 2)
        return kVerbUsage;
    call.request["path"] = args[0];
    call.request["name"] = args[1];
    return kVerbDone;
}

// The command line creates the key as it goes; the programs open it first.
int parseSet(VerbArgs& args, VerbCall& call, std::string& why) {
    std::string text, dword;
    // Both options are taken out of `args` first, so that the count below is of KEY and NAME
    // alone.
    const bool isText = takeOption(args, "--sz", text);
    const bool isDword = takeOption(args, "--dword", dword);
    std::uint64_t n = 0;
    // Equal flags mean that neither or both of --sz and --dword were given, and both cases are
    // refused. The number is parsed only when --dword was given, with 0xFFFFFFFF as its bound
    // because valueFrom reads it back into 32 bits.
    if (args.size() != 2 || isText == isDword ||
        (isDword && !argNumber(dword, "--dword", 0xFFFFFFFF, n, why)))
        return kVerbUsage;
    json& req = call.request;
    req["path"] = args[0];
    req["name"] = args[1];
    // Makes runSet create the key and its missing parents first. A request without this field
    // fails when the key does not exist.
    req["create"] = true;
    if (isText)
        req["text"] = text;
    else
        req["dword"] = n;
    return kVerbDone;
}

// KEY NAME deletes the value, KEY alone the key.
int parseDelete(VerbArgs& args, VerbCall& call, std::string&) {
    if (args.size() != 1 && args.size() != 2)
        return kVerbUsage;
    call.request["path"] = args[0];
    // The verb of this table entry deletes a value, so with KEY alone the request is redirected to
    // runDeleteKey by replacing its verb.
    if (args.size() == 2)
        call.request["name"] = args[1];
    else
        call.request["verb"] = "registry-delete-key";
    return kVerbDone;
}

int parseList(VerbArgs& args, VerbCall& call, std::string&) {
    if (args.size() > 1)
        return kVerbUsage;
    // KEY is optional, but the field is sent either way, because needKey refuses a request that
    // has no path.
    call.request["path"] = args.empty() ? "" : args[0];
    return kVerbDone;
}

int parseCreate(VerbArgs& args, VerbCall& call, std::string&) {
    if (args.size() != 1)
        return kVerbUsage;
    call.request["path"] = args[0];
    return kVerbDone;
}

// --- the daemon -----------------------------------------------------------------------------

json valueJson(const RegistryValue& v) {
    // The type and the raw bytes in hex are sent for every value. The decoded "text" or "number"
    // comes on top, and "number" is left out when the bytes do not give one, so readers must check
    // for it.
    json j{{"type", static_cast<std::uint32_t>(v.type)}, {"data", toHex(v.data)}};
    std::uint32_t n = 0;
    if (v.type == RegistryType::String)
        j["text"] = v.text();
    else if (v.number(n))
        j["number"] = n;
    return j;
}

// A value from {"text": ...}, {"dword": n} or {"type": 1|4, "data": hex}.
bool valueFrom(const json& req, RegistryValue& v) {
    std::string s;
    std::uint32_t n = 0;
    // The forms are tried in this order and the first that fits wins: a request with both "text"
    // and "dword" stores the text.
    if (textField(req, "text", s)) {
        v = RegistryValue::string(s);
        return true;
    }
    if (unsignedField(req, "dword", n, 0xFFFFFFFF)) {
        v = RegistryValue::dword(n);
        return true;
    }
    // `v.data` may already be filled when this function returns false, so the caller must not use
    // `v` then.
    if (!unsignedField(req, "type", n, 0xFFFFFFFF) || !textField(req, "data", s) ||
        !fromHex(s, v.data))
        return false;
    v.type = static_cast<RegistryType>(n);
    // Only types 1 and 4 are accepted, and a DWORD must be exactly four bytes: type 4 with data
    // "01000000" passes, with "0100" (two bytes) it is refused.
    return n == static_cast<std::uint32_t>(RegistryType::String) ||
           (n == static_cast<std::uint32_t>(RegistryType::Dword) && v.data.size() == 4);
}

// The key path a request names, or the refusal when it names none.
std::optional<json> needKey(const json& req, std::string& path) {
    // An empty result means success here. A filled one is the finished reply, which the handler
    // returns as it is.
    if (textField(req, "path", path))
        return std::nullopt;
    return fail(req["verb"].get<std::string>() + " needs a key path");
}
// The key path and value name, or the refusal.
std::optional<json> needValue(const json& req, std::string& path, std::string& name) {
    if (auto refusal = needKey(req, path))
        return refusal;
    if (textField(req, "name", name))
        return std::nullopt;
    return fail(req["verb"].get<std::string>() + " needs a value name");
}

json runCreate(const VerbTarget& target, const json& req) {
    std::string path;
    if (auto refusal = needKey(req, path))
        return *refusal;
    bool created = false;
    const Result r = target.services->registry().createKey(path, created);
    // A key that was there before is still a success. Only `created` tells the two cases apart,
    // and printCreate words its line from it.
    return r ? json{{"ok", true}, {"created", created}} : fail(r.error);
}

json runOpen(const VerbTarget& target, const json& req) {
    std::string path;
    if (auto refusal = needKey(req, path))
        return *refusal;
    // Opening only checks that the key exists. No handle or other state is kept, so later requests
    // name the path again and can still fail if another client has deleted the key meanwhile.
    return target.services->registry().keyExists(path) ? done() : fail("no key " + path);
}

json runDeleteKey(const VerbTarget& target, const json& req) {
    std::string path;
    if (auto refusal = needKey(req, path))
        return *refusal;
    return fromResult(target.services->registry().deleteKey(path));
}

json runList(const VerbTarget& target, const json& req) {
    std::string path;
    if (auto refusal = needKey(req, path))
        return *refusal;
    const auto l = target.services->registry().list(path);
    if (!l)
        return fail("no key " + path);
    json values = json::array();
    for (const auto& [n, v] : l->values) {
        json j = valueJson(v);
        // valueJson knows only the value, so the name is added here; printList reads it from each
        // entry.
        j["name"] = n;
        values.push_back(j);
    }
    return {{"ok", true}, {"subkeys", l->subkeys}, {"values", values}};
}

json runGet(const VerbTarget& target, const json& req) {
    std::string path, name;
    if (auto refusal = needValue(req, path, name))
        return *refusal;
    const auto v = target.services->registry().query(path, name);
    // The store gives the same empty answer for a missing key and a missing value, so one message
    // covers both.
    if (!v)
        return fail("no value \"" + name + "\" in " + path);
    json j = valueJson(*v);
    j["ok"] = true;
    return j;
}

json runSet(const VerbTarget& target, const json& req) {
    std::string path, name;
    if (auto refusal = needValue(req, path, name))
        return *refusal;
    RegistryValue v;
    // The value is checked before the key is created, so a malformed request leaves no new key
    // behind.
    if (!valueFrom(req, v))
        return fail("registry-set needs text, dword, or type 1 or 4 with hex data");
    RegistryStore& reg = target.services->registry();
    bool created = false;
    if (req.value("create", false))
        if (const Result r = reg.createKey(path, created); !r)
            return fail(r.error);
    return fromResult(reg.set(path, name, v));
}

json runDeleteValue(const VerbTarget& target, const json& req) {
    std::string path, name;
    if (auto refusal = needValue(req, path, name))
        return *refusal;
    return fromResult(target.services->registry().deleteValue(path, name));
}

// --- replies --------------------------------------------------------------------------------

std::string valueText(const json& v) {
    // Works on a registry-get reply and on an entry of a registry-list reply alike, since
    // valueJson builds both.
    if (v.value("type", 0u) == 1)
        return "REG_SZ     " + v.value("text", "");
    if (v.value("type", 0u) == 4 && v.contains("number")) {
        // The longest text is "0xffffffff (4294967295)", 23 characters and the terminator, so 40
        // bytes are enough. The number 16 prints as "0x00000010 (16)".
        char buf[40];
        std::snprintf(buf, sizeof buf, "0x%08x (%u)", v["number"].get<std::uint32_t>(),
                      v["number"].get<std::uint32_t>());
        return std::string("REG_DWORD  ") + buf;
    }
    // Whatever has no decoded form is shown by its type number and hex bytes.
    return "type " + std::to_string(v.value("type", 0u)) + "  " + v.value("data", "");
}

int printGet(const VerbCall&, const json& reply, std::string&) {
    std::cout << valueText(reply) << "\n";
    return kVerbDone;
}

int printList(const VerbCall&, const json& reply, std::string&) {
    // Indexing a const json requires the field to exist. runList sends both arrays even when they
    // are empty. The trailing backslash sets subkeys apart from values.
    for (const json& k : reply["subkeys"])
        std::cout << k.get<std::string>() << "\\\n";
    for (const json& v : reply["values"])
        std::cout << v["name"].get<std::string>() << "  " << valueText(v) << "\n";
    return kVerbDone;
}

int printCreate(const VerbCall&, const json& reply, std::string&) {
    std::cout << (reply.value("created", false) ? "created" : "exists already") << "\n";
    return kVerbDone;
}

constexpr const char* kRegistryUsage =
    "registry get KEY NAME | set KEY NAME (--sz TEXT | --dword N) | delete KEY [NAME] | "
    "list [KEY] | create KEY";

// The `run` handlers use `target.services` without a null check, and a daemon may have no
// services, so an entry with `run` must set `needsServices`. Entries without `words` have no
// command-line form of their own: registry-delete-key is reached through parseDelete, and
// registry-open is sent by programs. The last entry has no handler and only carries the usage text
// for a bare "registry".
constexpr Verb kVerbs[] = {
    {.name = "registry-get",
     .words = "registry get",
     .help = "registry get KEY NAME | set KEY NAME (--sz TEXT | --dword N)",
     .usage = kRegistryUsage,
     .needsServices = true,
     .parse = parseGet,
     .run = runGet,
     .print = printGet},
    {.name = "registry-set",
     .words = "registry set",
     .usage = "registry set KEY NAME (--sz TEXT | --dword N)",
     .needsServices = true,
     .parse = parseSet,
     .run = runSet},
    // The command line's delete sends registry-delete-key when it names no value.
    {.name = "registry-delete-value",
     .words = "registry delete",
     .help = "registry delete KEY [NAME] | list [KEY] | create KEY",
     .usage = kRegistryUsage,
     .needsServices = true,
     .parse = parseDelete,
     .run = runDeleteValue},
    {.name = "registry-delete-key", .needsServices = true, .run = runDeleteKey},
    {.name = "registry-list",
     .words = "registry list",
     .usage = kRegistryUsage,
     .needsServices = true,
     .parse = parseList,
     .run = runList,
     .print = printList},
    {.name = "registry-create",
     .words = "registry create",
     .usage = kRegistryUsage,
     .needsServices = true,
     .parse = parseCreate,
     .run = runCreate,
     .print = printCreate},
    {.name = "registry-open", .needsServices = true, .run = runOpen},
    {.words = "registry", .usage = kRegistryUsage},
};

} // namespace

// The span refers to a table with static storage, so callers may keep it for as long as the
// program runs.
std::span<const Verb> registryVerbs() {
    return kVerbs;
}

} // namespace kov::emu
