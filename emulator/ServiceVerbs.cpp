#include "emulator/ServiceVerbs.h"

#include "emulator/Hex.h"
#include "emulator/Protocol.h"
#include "emulator/ServiceEvent.h"
#include "emulator/VerbNumbers.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace kov::emu {
namespace {

using nlohmann::json;

// `why` names the option when `s` is not a number up to `most`.
bool toNumber(const std::string& option, const std::string& s, std::uint64_t most, std::uint64_t& v,
              std::string& why) {
    const auto n = parseVerbNumber(s, most);
    if (!n)
        why = verbNumberProblem(option, s, most);
    v = n.value_or(0);
    return n.has_value();
}

// Removes the first occurrence of the option together with its value, so what remains in args is
// positional. An option standing last has no value and is not matched; it stays in args, as does a
// repeated one, and the callers' checks on the leftovers then refuse the command.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    return false;
}

// Expects the object that valueJson builds. A type 4 value without a number, like any other type,
// is shown as its number and raw hex.
std::string valueText(const json& v) {
    if (v.value("type", 0u) == 1)
        return "REG_SZ     " + v.value("text", "");
    if (v.value("type", 0u) == 4 && v.contains("number")) {
        // The longest result, "0xffffffff (4294967295)", takes 23 characters and the terminator,
        // so it fits.
        char buf[40];
        std::snprintf(buf, sizeof buf, "0x%08x (%u)", v["number"].get<std::uint32_t>(),
                      v["number"].get<std::uint32_t>());
        return std::string("REG_DWORD  ") + buf;
    }
    return "type " + std::to_string(v.value("type", 0u)) + "  " + v.value("data", "");
}

} // namespace

bool isServiceVerb(const std::string& verb) {
    return verb == "registry" || verb == "eventlog" || verb == "suspend" || verb == "resume";
}

bool serviceRequest(const std::string& verb, std::vector<std::string> args, json& req,
                    bool& jsonOut, std::string& why) {
    if (verb == "suspend" || verb == "resume") {
        req = {{"verb", verb}};
        why = verb + " takes no arguments";
        return args.empty();
    }
    const std::string sub = args.empty() ? "" : args[0];
    if (!args.empty())
        args.erase(args.begin());
    if (verb == "eventlog") {
        if (sub == "list") {
            jsonOut = !args.empty() && args[0] == "--json";
            req = {{"verb", "eventlog-list"}};
            why = "eventlog list [--json]";
            return args.size() == (jsonOut ? 1u : 0u);
        }
        if (sub == "clear") {
            req = {{"verb", "eventlog-clear"}};
            why = "eventlog clear takes no arguments";
            return args.empty();
        }
        if (sub == "add") {
            req = {{"verb", "eventlog-add"}};
            std::string s;
            std::uint64_t n = 0;
            why = "eventlog add [--source NAME] [--id N] [--type N] [--category N] [--data HEX] "
                  "[STRING...]";
            if (takeOption(args, "--source", s))
                req["source"] = s;
            const struct {
                const char* option;
                const char* key;
                std::uint64_t most;
            } numbers[] = {{"--id", "eventId", 0xFFFFFFFF},
                           {"--type", "eventType", 0xFFFF},
                           {"--category", "category", 0xFFFF}};
            for (const auto& o : numbers)
                if (takeOption(args, o.option, s)) {
                    if (!toNumber(o.option, s, o.most, n, why))
                        return false;
                    req[o.key] = n;
                }
            std::vector<std::uint8_t> data;
            if (takeOption(args, "--data", s)) {
                if (!fromHex(s, data))
                    return false;
                req["data"] = s;
            }
            for (const std::string& a : args)
                if (a.starts_with("--"))
                    return false;
            req["strings"] = args;
            return true;
        }
        why = "eventlog needs list, add or clear";
        return false;
    }
    // registry
    if (sub == "get" && args.size() == 2) {
        req = {{"verb", "registry-get"}, {"path", args[0]}, {"name", args[1]}};
        return true;
    }
    if (sub == "set") {
        std::string text, dword;
        const bool isText = takeOption(args, "--sz", text);
        const bool isDword = takeOption(args, "--dword", dword);
        std::uint64_t n = 0;
        why = "registry set KEY NAME (--sz TEXT | --dword N)";
        if (args.size() != 2 || isText == isDword ||
            (isDword && !toNumber("--dword", dword, 0xFFFFFFFF, n, why)))
            return false;
        req = {{"verb", "registry-set"}, {"path", args[0]}, {"name", args[1]}, {"create", true}};
        if (isText)
            req["text"] = text;
        else
            req["dword"] = n;
        return true;
    }
    if (sub == "delete" && (args.size() == 1 || args.size() == 2)) {
        req = {{"verb", args.size() == 1 ? "registry-delete-key" : "registry-delete-value"},
               {"path", args[0]}};
        if (args.size() == 2)
            req["name"] = args[1];
        return true;
    }
    if (sub == "list" && args.size() <= 1) {
        req = {{"verb", "registry-list"}, {"path", args.empty() ? "" : args[0]}};
        return true;
    }
    if (sub == "create" && args.size() == 1) {
        req = {{"verb", "registry-create"}, {"path", args[0]}};
        return true;
    }
    why = "registry get KEY NAME | set KEY NAME (--sz TEXT | --dword N) | delete KEY [NAME] | "
          "list [KEY] | create KEY";
    return false;
}

// Expects a successful reply, because the fields are read without checking ok. Verbs with no
// branch here, such as registry-set or suspend, print nothing.
void printServiceReply(const json& req, const json& reply, bool jsonOut) {
    const std::string verb = req["verb"];
    if (verb == "registry-get") {
        std::cout << valueText(reply) << "\n";
    } else if (verb == "registry-list") {
        // The trailing backslash tells subkeys apart from the values listed after them.
        for (const json& k : reply["subkeys"])
            std::cout << k.get<std::string>() << "\\\n";
        for (const json& v : reply["values"])
            std::cout << v["name"].get<std::string>() << "  " << valueText(v) << "\n";
    } else if (verb == "registry-create") {
        std::cout << (reply.value("created", false) ? "created" : "exists already") << "\n";
    } else if (verb == "eventlog-list") {
        if (jsonOut) {
            std::cout << reply["records"].dump(2) << "\n";
            return;
        }
        for (const json& r : reply["records"]) {
            // Must come first, as such an entry has none of the fields read below.
            if (r.contains("malformed")) {
                std::cout << "malformed record: " << r["malformed"].get<std::string>() << "\n";
                continue;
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
    }
}

int watchEvents(const std::filesystem::path& socketPath) {
    std::string error;
    const int fd = wire::connectUnix(socketPath.string(), error);
    if (fd < 0) {
        std::cerr << "kovraid-emu: " << error << "\n";
        return 1;
    }
    wire::FrameReader reader(fd);
    std::uint8_t type = 0;
    std::span<std::uint8_t> payload;
    const auto limit = [](std::uint8_t) {
        return wire::kMaxFrame;
    };
    const bool sent = wire::sendFrame(fd, static_cast<std::uint8_t>(wire::Type::Subscribe), {});
    const bool answered = reader.next(type, payload, limit);
    if (const auto reason = answered ? wire::refusalReason(type, payload) : std::nullopt) {
        std::cerr << "kovraid-emu: " << *reason << "\n";
        ::close(fd);
        return 1;
    }
    if (!sent || !answered || type != 0) {
        std::cerr << "kovraid-emu: the machine refused the subscription\n";
        ::close(fd);
        return 1;
    }
    std::cout << "watching" << std::endl;
    while (reader.next(type, payload, limit)) {
        const auto e = decodeServiceEvent(payload);
        if (type != wire::kEventFrame || !e)
            continue;
        switch (e->kind) {
        case ServiceEventKind::Management:
            std::cout << "management PortID=" << e->a << " SubportID=" << e->b
                      << " Option=" << e->c;
            break;
        case ServiceEventKind::Power:
            std::cout << "power " << e->a;
            break;
        case ServiceEventKind::EndSession:
            std::cout << "end-session";
            break;
        case ServiceEventKind::EventLogChanged:
            std::cout << "eventlog " << e->a;
            break;
        }
        std::cout << std::endl;
    }
    ::close(fd);
    return 0;
}

} // namespace kov::emu
