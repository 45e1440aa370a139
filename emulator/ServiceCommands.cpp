// The verbs of the machine's operating-system services (registry, event log, power, restart),
// as JSON requests and replies like the machine's own verbs (Commands.cpp).
#include "emulator/Commands.h"
#include "emulator/Hex.h"
#include "emulator/OsServices.h"

#include <nlohmann/json.hpp>

namespace kov::emu {
namespace {

using nlohmann::json;

// Builds the shape that each refusal takes: ok is false and error holds the sentence for the user.
// Handlers return it instead of throwing.
json fail(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}
json done() {
    return {{"ok", true}};
}
// Relies on Result converting to true on success, and reads r.error only on failure.
json fromResult(const Result& r) {
    return r ? done() : fail(r.error);
}

// Returns false both for a missing key and for a value that is not a string, and leaves out
// untouched then, so callers can keep a default in it. An empty string counts as present.
bool text(const json& req, const char* key, std::string& out) {
    const auto it = req.find(key);
    if (it == req.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// Accepts only what the parser stored as an unsigned integer, so -1, 5.0 and "5" are all refused.
// The limit is compared at 64 bits before the cast; otherwise 4294967296 would be cut to 0 and
// pass. On false, out is unchanged.
bool number(const json& req, const char* key, std::uint32_t& out, std::uint32_t most) {
    const auto it = req.find(key);
    if (it == req.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > most)
        return false;
    out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return true;
}

// Type and hex data are reported for each value, whatever its type. The readable form is an extra:
// text for a string, number only when v.number() can read one, so clients must test for that key.
json valueJson(const RegistryValue& v) {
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
    // The forms are tried in order and the first that fits wins, so a request carrying both text
    // and dword is stored as text.
    std::string s;
    std::uint32_t n = 0;
    if (text(req, "text", s)) {
        v = RegistryValue::string(s);
        return true;
    }
    if (number(req, "dword", n, 0xFFFFFFFF)) {
        v = RegistryValue::dword(n);
        return true;
    }
    // The data is decoded straight into v before the type is checked, so a caller must drop v when
    // this returns false.
    if (!number(req, "type", n, 0xFFFFFFFF) || !text(req, "data", s) || !fromHex(s, v.data))
        return false;
    v.type = static_cast<RegistryType>(n);
    // A string may have any length here, but a dword must be exactly four bytes: type 4 with
    // "01000000" passes, with "0100" it fails.
    return n == static_cast<std::uint32_t>(RegistryType::String) ||
           (n == static_cast<std::uint32_t>(RegistryType::Dword) && v.data.size() == 4);
}

// A record that cannot be decoded becomes an object holding only malformed with the reason, so one
// bad record does not spoil a whole listing. Readers must test for that key before they touch the
// other fields.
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

std::string driverParameterState(DriverParameterReport::State s) {
    switch (s) {
    case DriverParameterReport::State::Absent:
        return "absent";
    case DriverParameterReport::State::Applied:
        return "applied";
    case DriverParameterReport::State::Unreadable:
        return "unreadable";
    }
    // Reached only if s holds none of the three states handled above.
    return "?";
}

// Dispatches one request. handled stays true for each verb recognised here, including those that
// fail; it turns false only at the very end, which tells the caller to ignore the returned value
// and ask the machine instead. A verb of the wrong JSON type makes value() throw, and the caller
// turns that into an error reply.
json run(OsServices& os, const json& req, const std::string& request, bool& handled) {
    handled = true;
    const std::string verb = req.value("verb", "");
    std::string path, name;
    if (verb == "ping")
        return done();
    if (verb == "status") {
        // The machine answers first, from the original request text, and its reply is then
        // extended. A reply that is not an object or not ok goes back without the extra entry.
        json reply = json::parse(emu::runCommand(os.machine(), request), nullptr, false);
        if (reply.is_object() && reply.value("ok", false)) {
            const DriverParameterReport r = os.driverParameter();
            reply["status"]["driverParameter"] = {{"state", driverParameterState(r.state)},
                                                  {"error", r.detail}};
        }
        return reply;
    }
    if (verb == "restart") {
        os.restart();
        return done();
    }
    if (verb == "suspend" || verb == "resume") {
        verb == "suspend" ? os.suspend() : os.resume();
        return done();
    }
    // Each verb with this prefix is answered in this block, so an unknown one gets an error here
    // and never reaches the machine. The path is checked first, since all of them need it.
    if (verb.starts_with("registry-")) {
        RegistryStore& reg = os.registry();
        if (!text(req, "path", path))
            return fail(verb + " needs a key path");
        if (verb == "registry-create") {
            bool created = false;
            const Result r = reg.createKey(path, created);
            return r ? json{{"ok", true}, {"created", created}} : fail(r.error);
        }
        if (verb == "registry-open")
            return reg.keyExists(path) ? done() : fail("no key " + path);
        if (verb == "registry-delete-key")
            return fromResult(reg.deleteKey(path));
        if (verb == "registry-list") {
            const auto l = reg.list(path);
            if (!l)
                return fail("no key " + path);
            json values = json::array();
            for (const auto& [n, v] : l->values) {
                json j = valueJson(v);
                j["name"] = n;
                values.push_back(j);
            }
            return {{"ok", true}, {"subkeys", l->subkeys}, {"values", values}};
        }
        // The verbs above work on a key alone; from here on a value name is required too.
        if (!text(req, "name", name))
            return fail(verb + " needs a value name");
        if (verb == "registry-get") {
            const auto v = reg.query(path, name);
            if (!v)
                return fail("no value \"" + name + "\" in " + path);
            json j = valueJson(*v);
            // The value's own fields sit at the top level of the reply beside ok, which lets
            // printServiceReply hand the whole reply to valueText.
            j["ok"] = true;
            return j;
        }
        if (verb == "registry-set") {
            RegistryValue v;
            // The value is checked before any key is created, so a refused value does not leave a
            // new key behind.
            if (!valueFrom(req, v))
                return fail("registry-set needs text, dword, or type 1 or 4 with hex data");
            // The command line creates the key as it goes; the programs open it first.
            bool created = false;
            if (req.value("create", false))
                if (const Result r = reg.createKey(path, created); !r)
                    return fail(r.error);
            return fromResult(reg.set(path, name, v));
        }
        if (verb == "registry-delete-value")
            return fromResult(reg.deleteValue(path, name));
        return fail("unknown verb \"" + verb + "\"");
    }
    if (verb.starts_with("eventlog-")) {
        std::string log;
        if (!text(req, "log", log))
            log = "System";
        // Compares without regard to ASCII case by adding 32 to capitals, so 'S' (83) becomes 's'
        // (115). The length test must come first because std::equal reads as many characters from
        // the literal as log has.
        if (log.size() != 6 || !std::equal(log.begin(), log.end(), "system", [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
            }))
            return fail("no event log named \"" + log + "\"");
        SystemEventLog& el = os.eventLog();
        if (verb == "eventlog-info")
            return {{"ok", true}, {"count", el.count()}, {"oldest", el.oldest()}};
        if (verb == "eventlog-read") {
            std::uint32_t n = 0;
            if (!number(req, "number", n, 0xFFFFFFFF))
                return fail("eventlog-read needs a record number");
            const auto rec = el.record(n);
            if (!rec)
                return fail("no record " + std::to_string(n));
            return {{"ok", true}, {"record", toHex(*rec)}};
        }
        if (verb == "eventlog-list") {
            json records = json::array();
            for (const auto& raw : el.records())
                records.push_back(recordJson(raw));
            return {{"ok", true}, {"records", records}};
        }
        if (verb == "eventlog-clear")
            return fromResult(os.clearLog());
        if (verb == "eventlog-add") {
            EventLogEntry e;
            std::uint32_t n = 0;
            std::string data;
            e.source = req.value("source", "kovraid-emu");
            e.computer = req.value("computer", kMachineComputerName);
            // An absent number keeps its default, while one that is present but unusable is
            // refused rather than replaced by the default.
            if (req.contains("eventId") && !number(req, "eventId", e.eventId, 0xFFFFFFFF))
                return fail("eventId must be a 32-bit number");
            e.eventType = static_cast<std::uint16_t>(EventType::Information);
            if (req.contains("eventType")) {
                // Read through the 32-bit n because the field has 16 bits. The limit makes the
                // cast below lossless; without it 65536 would become 0.
                if (!number(req, "eventType", n, 0xFFFF))
                    return fail("eventType must be a 16-bit number");
                e.eventType = static_cast<std::uint16_t>(n);
            }
            if (req.contains("category")) {
                if (!number(req, "category", n, 0xFFFF))
                    return fail("category must be a 16-bit number");
                e.eventCategory = static_cast<std::uint16_t>(n);
            }
            if (req.contains("strings")) {
                if (!req["strings"].is_array())
                    return fail("strings must be a list of texts");
                // One element that is not a string refuses the whole request. Nothing has been
                // written by then, as the record is added only after all fields have passed.
                for (const json& s : req["strings"]) {
                    if (!s.is_string())
                        return fail("strings must be a list of texts");
                    e.strings.push_back(s.get<std::string>());
                }
            }
            if (text(req, "data", data) && !fromHex(data, e.data))
                return fail("data must be hexadecimal");
            return fromResult(os.addRecord(e));
        }
        return fail("unknown verb \"" + verb + "\"");
    }
    // No prefix or name matched, which includes a request without a verb.
    handled = false;
    return {};
}

} // namespace

// Entry point for a request in text form. Anything that is not a JSON object, and any verb run()
// does not know, is passed on unchanged to the machine's own runCommand. The emu:: prefix is
// needed, since the plain name would find this member function first.
std::string OsServices::runCommand(const std::string& request) {
    // With exceptions switched off, bad JSON yields a discarded value, which the next test
    // catches.
    const json req = json::parse(request, nullptr, false);
    if (req.is_discarded() || !req.is_object())
        return emu::runCommand(machine_, request);
    try {
        bool handled = false;
        const json reply = run(*this, req, request, handled);
        if (!handled)
            return emu::runCommand(machine_, request);
        // Registry texts and event strings may hold bytes that are not valid UTF-8. The replace
        // handler substitutes them, where the default handler would throw and lose the whole
        // reply.
        return reply.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) { // json type errors from unexpected value types
        return fail(std::string("bad request: ") + e.what()).dump();
    }
}

} // namespace kov::emu
