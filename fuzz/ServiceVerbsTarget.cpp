// The requests of the machine's registry and event-log verbs, as any client may send them to
// the daemon, served by the operating-system services of an emulated machine.
//
// Input: requests, one per line (JSON, as the programs and kovraid-emu send them). Each input
// starts from an empty registry and log; requests of other verbs (the machine's own, restart)
// are left out, the machine target has them. Checked beyond "no crash": every reply is a JSON
// object that says whether it was done, with a reason when it was not; and what the registry
// and the log hold afterwards comes back the same from their files.
#include "emulator/OsServices.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"
#include "fuzz/RegistrySnapshot.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace {

using namespace kov;
using nlohmann::json;

bool servicesVerb(const std::string& line) {
    const json req = json::parse(line, nullptr, false);
    if (!req.is_object() || !req.contains("verb") || !req["verb"].is_string())
        return true; // refused before any verb runs
    const std::string verb = req["verb"].get<std::string>();
    return verb.starts_with("registry-") || verb.starts_with("eventlog-") || verb == "ping" ||
           verb == "suspend" || verb == "resume";
}

void checkReply(const std::string& text) {
    const json reply = json::parse(text, nullptr, false);
    fuzz::check(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean(),
                "a reply without \"ok\"");
    if (!reply["ok"].get<bool>())
        fuzz::check(reply.contains("error") && reply["error"].is_string() &&
                        !reply["error"].get<std::string>().empty(),
                    "a refusal without a reason");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    emu::Machine& machine = fuzz::processMachine("r2-small");
    const auto registryFile = machine.dir() / "registry.json";
    const auto logFile = machine.dir() / "System.evt";
    std::filesystem::remove(registryFile);
    std::filesystem::remove(logFile);
    std::string error;
    auto services = emu::OsServices::open(machine, error);
    fuzz::check(services != nullptr, "no services on an empty registry and log");

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string line(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (servicesVerb(line))
            checkReply(services->runCommand(line));
    }

    const auto registry = emu::RegistryStore::open(registryFile, error);
    fuzz::check(registry != nullptr, "the registry written is refused");
    fuzz::check(fuzz::snapshot(*registry) == fuzz::snapshot(services->registry()),
                "the registry's file does not hold what the registry does");
    const auto log = emu::SystemEventLog::open(logFile, error);
    fuzz::check(log != nullptr, "the event log written is refused");
    fuzz::check(log->records() == services->eventLog().records(),
                "the event log's file does not hold what the log does");
    return 0;
}
