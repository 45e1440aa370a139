// kovraid-emu: creates, serves and changes emulated machines (see README).
#include "emulator/Commands.h"
#include "emulator/Hex.h"
#include "emulator/Machine.h"
#include "emulator/MachineSetup.h"
#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "emulator/ServiceVerbs.h"
#include "emulator/SocketActivation.h"
#include "emulator/VerbNumbers.h"
#include "kov/Version.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/SocketDeviceIo.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

using nlohmann::json;
using namespace kov;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

const char* kUsageText = "usage: kovraid-emu init DIR [--preset NAME] [--force]\n"
                         "       kovraid-emu serve DIR [--create NAME]\n"
                         "       kovraid-emu --help | --version\n"
                         "       kovraid-emu [--machine DIR] VERB ...\n"
                         "verbs: status [--json]\n"
                         "       plug [--blank] SLOT PORT [SUBPORT]\n"
                         "       unplug [--safe] SLOT PORT [SUBPORT]\n"
                         "       unstable SLOT PORT [SUBPORT]\n"
                         "       fault add SLOT PORT SUBPORT read|write LBA [COUNT] [--times N]\n"
                         "       fault list | fault clear [ID]\n"
                         "       array read SLOT INDEX LBA COUNT [--out FILE]\n"
                         "       array write SLOT INDEX LBA (--in FILE | --seed N --count N)\n"
                         "       disk fill SLOT PORT SUBPORT --seed N [--lba N] [--count N]\n"
                         "       restart | suspend | resume | watch\n"
                         "       registry get KEY NAME | set KEY NAME (--sz TEXT | --dword N)\n"
                         "       registry delete KEY [NAME] | list [KEY] | create KEY\n"
                         "       eventlog list [--json] | clear\n"
                         "       eventlog add [--source NAME] [--id N] [--type N] [--category N]\n"
                         "                    [--data HEX] [STRING...]\n";

// The usage, then the preset names (NAME of init and serve --create).
void printUsage(std::ostream& out) {
    out << kUsageText << "presets:";
    for (const std::string& name : emu::presetNames())
        out << " " << name;
    out << "\n";
}

int usage(const std::string& why = {}) {
    if (!why.empty())
        std::cerr << "kovraid-emu: " << why << "\n";
    printUsage(std::cerr);
    return kUsage;
}

int refused(const std::string& why) {
    std::cerr << "kovraid-emu: " << why << "\n";
    return kRefused;
}

constexpr std::uint64_t kMostLba = INT64_MAX; // what the daemon's requests carry

// One number argument into `out`; `why` names the argument when it is not a number up to
// `most`.
bool number(const std::string& text, const std::string& name, std::uint64_t most,
            std::uint64_t& out, std::string& why) {
    const auto v = emu::parseVerbNumber(text, most);
    if (!v) {
        why = emu::verbNumberProblem(name, text, most);
        return false;
    }
    out = *v;
    return true;
}

// The first argument left that looks like an option, after a verb took its own.
std::optional<std::string> strayOption(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.starts_with("--"))
            return a;
    return std::nullopt;
}

// Takes "--name VALUE" out of args.
bool takeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == name && i + 1 < args.size()) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    return false;
}
bool takeFlag(std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == name) {
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    return false;
}

std::atomic<emu::Server*> gServer{nullptr};
extern "C" void onSignal(int) {
    if (emu::Server* s = gServer.load())
        s->stop();
}

int init(std::vector<std::string> args) {
    std::string preset = "default";
    takeOption(args, "--preset", preset);
    const bool force = takeFlag(args, "--force");
    if (args.size() != 1)
        return usage("init needs one directory");
    std::string error;
    if (!emu::createMachine(args[0], preset, error, force))
        return refused(error);
    std::cout << "machine \"" << preset << "\" created in " << args[0] << "\n";
    return kDone;
}

int serve(std::vector<std::string> args) {
    std::string preset;
    const bool create = takeOption(args, "--create", preset);
    if (args.size() != 1)
        return usage("serve needs one directory");
    std::string error;
    // The service manager's start: the machine made on first use, as ./run does.
    if (create) {
        emu::MachineConfig config;
        if (!emu::presetConfig(preset, config))
            return usage("unknown preset \"" + preset + "\"");
        if (!std::filesystem::exists(std::filesystem::path(args[0]) / "machine.json")) {
            if (!emu::createMachine(args[0], config, error))
                return refused(error);
            std::cout << "machine \"" << preset << "\" created in " << args[0] << std::endl;
        }
    }
    const emu::HandedSocket handed = emu::takeHandedSocket();
    if (!handed.error.empty())
        return refused(handed.error);
    auto machine = emu::Machine::load(args[0], error);
    if (!machine)
        return refused(error);
    machine->setRefreshDuration(std::chrono::milliseconds(machine->config().refreshMs));
    machine->setRefreshMode(emu::RefreshMode::Timed);
    auto services = emu::OsServices::open(*machine, error);
    if (!services)
        return refused(error);
    emu::Server server(*machine);
    server.setServices(services.get());
    const std::filesystem::path socket = machineSocketPath(args[0]);
    if (!(handed.fd >= 0 ? server.adopt(handed.fd, socket, error) : server.listen(socket, error)))
        return refused(error);
    gServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << "serving " << args[0] << " on " << socket.string()
              << (handed.fd >= 0 ? " (handed over by the service manager)" : "") << std::endl;
    server.run();
    gServer = nullptr;
    return kDone;
}

void printStatus(const json& st) {
    static const char* types[] = {"?", "JBOD", "RAID 0", "RAID 1", "RAID 0+1", "RAID 5"};
    for (const json& c : st["controllers"]) {
        std::cout << "Scsi" << c["slot"].get<int>() << ": " << c["target"].get<std::string>()
                  << "  (R" << c["family"].get<int>() << ")"
                  << (c["refreshPending"].get<bool>() ? "  [refreshing]" : "") << "\n";
        for (const json& p : c["ports"]) {
            std::cout << "  port " << p["port"].get<int>()
                      << (p["portMultiplier"].get<bool>() ? "  port multiplier" : "") << "  NCQ "
                      << p["NCQEnable"].get<int>() << "\n";
            for (const json& d : c["disks"]) {
                if (d["port"] != p["port"])
                    continue;
                std::cout << "    " << d["port"].get<int>() << "." << d["subport"].get<int>()
                          << "  " << d["model"].get<std::string>();
                if (d["atapi"].get<bool>())
                    std::cout << "  (optical)";
                else
                    std::cout << "  " << d["sectors"].get<std::uint64_t>() << " sectors"
                              << (d["sectors"].get<std::uint64_t>() > 0xFFFFFFFFu
                                      ? "  (beyond 32-bit counts: never in an array)"
                                      : "");
                if (!d["present"].get<bool>())
                    std::cout << "  [unplugged]";
                else if (d["unstable"].get<bool>())
                    std::cout << "  [unstable]";
                if (d["array"].get<int>() >= 0)
                    std::cout << "  member of array " << d["array"].get<int>();
                if (d["physicalDrive"].get<int>() >= 0)
                    std::cout << "  PhysicalDrive" << d["physicalDrive"].get<int>();
                std::cout << "\n";
            }
        }
        for (const json& a : c["arrays"]) {
            const int t = a["type"].get<int>();
            std::cout << "  array " << a["index"].get<int>() << ": "
                      << (t >= 1 && t <= 5 ? types[t] : types[0]) << " \""
                      << a["name"].get<std::string>() << "\"  "
                      << a["capacity"].get<std::uint32_t>() << " sectors"
                      << (a["broken"].get<bool>() ? "  BROKEN" : "")
                      << (a["nonSyncMembers"].get<std::uint32_t>() ? "  NON-SYNC" : "")
                      << "  members";
            for (const json& m : a["members"])
                std::cout << " "
                          << (m.is_null() ? std::string("-")
                                          : std::to_string(m["port"].get<int>()) + "." +
                                                std::to_string(m["subport"].get<int>()));
            if (a["physicalDrive"].get<int>() >= 0)
                std::cout << "  PhysicalDrive" << a["physicalDrive"].get<int>();
            else
                std::cout << "  hidden";
            std::cout << "\n";
        }
    }
    if (st.contains("driverParameter")) {
        const json& d = st["driverParameter"];
        std::cout << "DriverParameter: " << d["state"].get<std::string>();
        if (!d["error"].get<std::string>().empty())
            std::cout << " (" << d["error"].get<std::string>() << "; no setting changed)";
        std::cout << "\n";
    }
    for (const json& p : st["physicalDrives"])
        std::cout << "PhysicalDrive" << p["number"].get<int>() << ": Scsi" << p["slot"].get<int>()
                  << " " << p["shows"].get<std::string>() << "\n";
}

// SLOT PORT [SUBPORT] at `from`; `why` names the argument that is missing or not a number.
bool address(const std::vector<std::string>& a, std::size_t from, json& req, bool subportRequired,
             std::string& why) {
    std::uint64_t slot = 0, port = 0, sub = 0;
    if (a.size() < from + (subportRequired ? 3 : 2)) {
        why = subportRequired ? "SLOT PORT SUBPORT are needed" : "SLOT PORT are needed";
        return false;
    }
    if (!number(a[from], "SLOT", 6, slot, why) || !number(a[from + 1], "PORT", 3, port, why))
        return false;
    if (a.size() > from + 2) {
        if (!number(a[from + 2], "SUBPORT", 3, sub, why))
            return false;
        req["subport"] = sub;
    }
    req["slot"] = slot;
    req["port"] = port;
    return true;
}

int verb(const std::string& machineDir, std::vector<std::string> args) {
    const std::string v = args[0];
    args.erase(args.begin());
    json req;
    std::string outFile;
    bool jsonOut = false;
    if (v == "status") {
        jsonOut = takeFlag(args, "--json");
        if (!args.empty())
            return usage("status takes only --json");
        req["verb"] = "status";
    } else if (v == "restart") {
        if (!args.empty())
            return usage("restart takes no arguments");
        req["verb"] = "restart";
    } else if (v == "plug" || v == "unplug" || v == "unstable") {
        req["verb"] = v;
        if (v == "unplug")
            req["safe"] = takeFlag(args, "--safe");
        if (v == "plug")
            req["blank"] = takeFlag(args, "--blank");
        std::string why;
        if (const auto stray = strayOption(args))
            return usage(v + " does not take " + *stray);
        if (args.size() < 2 || args.size() > 3)
            return usage(v + " needs SLOT PORT [SUBPORT]");
        if (!address(args, 0, req, false, why))
            return usage(v + ": " + why);
    } else if (v == "fault") {
        if (args.empty())
            return usage("fault needs add, list or clear");
        const std::string sub = args[0];
        args.erase(args.begin());
        if (sub == "list" && args.empty()) {
            req["verb"] = "fault-list";
        } else if (sub == "clear" && args.size() <= 1) {
            req["verb"] = "fault-clear";
            std::uint64_t id = 0;
            std::string why;
            if (args.size() == 1 && !number(args[0], "ID", INT32_MAX, id, why))
                return usage("fault clear: " + why);
            if (args.size() == 1)
                req["id"] = id;
        } else if (sub == "add") {
            std::string times, why;
            std::uint64_t t = 0, lba = 0, count = 1;
            if (takeOption(args, "--times", times) && !number(times, "--times", 0xFFFFFFFF, t, why))
                return usage("fault add: " + why);
            if (const auto stray = strayOption(args))
                return usage("fault add does not take " + *stray);
            if (args.size() < 5 || args.size() > 6)
                return usage("fault add SLOT PORT SUBPORT read|write LBA [COUNT] [--times N]");
            if (!address(args, 0, req, true, why) || !number(args[4], "LBA", kMostLba, lba, why) ||
                (args.size() == 6 && !number(args[5], "COUNT", kMostLba, count, why)))
                return usage("fault add: " + why);
            if (count == 0)
                return usage("fault add: COUNT must be at least 1");
            if (args[3] != "read" && args[3] != "write")
                return usage("fault add: the kind must be read or write, not '" + args[3] + "'");
            req["verb"] = "fault-add";
            req["kind"] = args[3];
            req["lba"] = lba;
            req["count"] = count;
            req["times"] = t;
        } else {
            return usage("fault needs add, list or clear");
        }
    } else if (v == "array" && !args.empty() && (args[0] == "read" || args[0] == "write")) {
        const bool read = args[0] == "read";
        args.erase(args.begin());
        std::string inFile, seed, count, why;
        takeOption(args, "--out", outFile);
        takeOption(args, "--in", inFile);
        const bool seeded = takeOption(args, "--seed", seed);
        const bool counted = takeOption(args, "--count", count);
        std::uint64_t slot = 0, index = 0, lba = 0, n = 0;
        const std::string which = read ? "array read" : "array write";
        if (const auto stray = strayOption(args))
            return usage(which + " does not take " + *stray);
        if (args.size() < 3)
            return usage("array read|write SLOT INDEX LBA ...");
        if (!number(args[0], "SLOT", 6, slot, why) || !number(args[1], "INDEX", 15, index, why) ||
            !number(args[2], "LBA", kMostLba, lba, why))
            return usage(which + ": " + why);
        req = {{"verb", read ? "array-read" : "array-write"},
               {"slot", slot},
               {"index", index},
               {"lba", lba}};
        if (read) {
            if (args.size() != 4)
                return usage("array read SLOT INDEX LBA COUNT [--out FILE]");
            if (!number(args[3], "COUNT", kMostLba, n, why))
                return usage(which + ": " + why);
            req["count"] = n;
        } else if (seeded || counted) {
            std::uint64_t s = 0;
            if (args.size() != 3 || !seeded || !counted || !inFile.empty())
                return usage("array write SLOT INDEX LBA --seed N --count N");
            if (!number(seed, "--seed", kMostLba, s, why) ||
                !number(count, "--count", kMostLba, n, why))
                return usage(which + ": " + why);
            req["seed"] = s;
            req["count"] = n;
        } else {
            std::ifstream in(inFile, std::ios::binary);
            if (args.size() != 3 || inFile.empty())
                return usage("array write SLOT INDEX LBA (--in FILE | --seed N --count N)");
            if (!in)
                return refused("cannot read " + inFile);
            std::ostringstream s;
            s << in.rdbuf();
            const std::string bytes = s.str();
            static const char* digits = "0123456789abcdef";
            std::string hex;
            for (unsigned char b : bytes) {
                hex.push_back(digits[b >> 4]);
                hex.push_back(digits[b & 15]);
            }
            req["data"] = hex;
        }
    } else if (v == "disk" && !args.empty() && args[0] == "fill") {
        args.erase(args.begin());
        std::string seed, lba, count, why;
        std::uint64_t s = 0, l = 0, c = 0;
        const bool hasLba = takeOption(args, "--lba", lba);
        const bool hasCount = takeOption(args, "--count", count);
        const bool hasSeed = takeOption(args, "--seed", seed);
        if (const auto stray = strayOption(args))
            return usage("disk fill does not take " + *stray);
        if (!hasSeed || args.size() != 3)
            return usage("disk fill SLOT PORT SUBPORT --seed N [--lba N] [--count N]");
        if (!number(seed, "--seed", kMostLba, s, why) || !address(args, 0, req, true, why) ||
            (hasLba && !number(lba, "--lba", kMostLba, l, why)) ||
            (hasCount && !number(count, "--count", kMostLba, c, why)))
            return usage("disk fill: " + why);
        req["verb"] = "disk-fill";
        req["seed"] = s;
        req["lba"] = l;
        req["count"] = c;
    } else if (v == "watch") {
        if (!args.empty())
            return usage("watch takes no arguments");
        return emu::watchEvents(machineSocketPath(machineDir));
    } else if (emu::isServiceVerb(v)) {
        std::string why;
        if (!emu::serviceRequest(v, args, req, jsonOut, why))
            return usage(why);
    } else {
        return usage("unknown verb \"" + v + "\"");
    }

    std::string error;
    const int fd = emu::wire::connectUnix(machineSocketPath(machineDir).string(), error);
    if (fd < 0)
        return refused(error);
    SocketDeviceIo link(fd);
    if (!link.refusal().empty())
        return refused(link.refusal());
    std::string replyText;
    if (!link.command(req.dump(), replyText))
        return refused("the machine closed the connection");
    const json reply = json::parse(replyText, nullptr, false);
    if (reply.is_discarded() || !reply.value("ok", false))
        return refused(reply.is_discarded() ? "unreadable reply" : reply.value("error", "refused"));
    if (req["verb"] == "status") {
        if (jsonOut)
            std::cout << reply["status"].dump(2) << "\n";
        else
            printStatus(reply["status"]);
    } else if (req["verb"] == "fault-add") {
        std::cout << "fault " << reply["id"].get<int>() << "\n";
    } else if (req["verb"] == "fault-list") {
        for (const json& f : reply["faults"])
            std::cout << f["id"].get<int>() << ": slot " << f["slot"].get<int>() << " disk "
                      << f["port"].get<int>() << "." << f["subport"].get<int>() << " "
                      << f["kind"].get<std::string>() << " lba " << f["lba"].get<std::uint64_t>()
                      << " count " << f["count"].get<std::uint64_t>() << " times "
                      << f["times"].get<std::uint32_t>() << "\n";
    } else if (emu::isServiceVerb(v)) {
        emu::printServiceReply(req, reply, jsonOut);
    } else if (req["verb"] == "array-read") {
        std::vector<std::uint8_t> bytes;
        if (!reply.contains("data") || !reply["data"].is_string() ||
            !emu::fromHex(reply["data"].get<std::string>(), bytes))
            return refused("unreadable reply: the sectors are not hexadecimal");
        if (!outFile.empty()) {
            std::ofstream out(outFile, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            if (!out)
                return refused("cannot write " + outFile);
        } else {
            for (std::size_t i = 0; i < bytes.size(); i += 16) {
                std::printf("%08zx ", i);
                for (std::size_t k = i; k < i + 16 && k < bytes.size(); ++k)
                    std::printf(" %02x", bytes[k]);
                std::printf("\n");
            }
        }
    }
    return kDone;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    if (args[0] == "--help" || args[0] == "-h") {
        printUsage(std::cout);
        return kDone;
    }
    if (args[0] == "--version") {
        std::cout << "kovraid-emu " << kSuiteVersion << "\n";
        return kDone;
    }
    if (args[0] == "init") {
        args.erase(args.begin());
        return init(args);
    }
    if (args[0] == "serve") {
        args.erase(args.begin());
        return serve(args);
    }
    std::string machineDir;
    if (!takeOption(args, "--machine", machineDir))
        machineDir = defaultMachineDir().string();
    if (args.empty())
        return usage("no verb");
    return verb(machineDir, args);
}
