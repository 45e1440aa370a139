// kovraid-emu: creates, serves and changes emulated machines (see README).
#include "emulator/Machine.h"
#include "emulator/MachineSetup.h"
#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "emulator/SocketActivation.h"
#include "emulator/Verbs.h"
#include "kov/Version.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/SocketDeviceIo.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <iostream>

namespace {

using nlohmann::json;
using namespace kov;

constexpr int kDone = emu::kVerbDone;
constexpr int kRefused = emu::kVerbRefused;
constexpr int kUsage = emu::kVerbUsage;

const char* kUsageText = "usage: kovraid-emu init DIR [--preset NAME] [--force]\n"
                         "       kovraid-emu serve DIR [--create NAME]\n"
                         "       kovraid-emu --help | --version\n"
                         "       kovraid-emu [--machine DIR] VERB ...\n";

// The usage, the verbs, then the preset names (NAME of init and serve --create).
void printUsage(std::ostream& out) {
    out << kUsageText;
    emu::printVerbHelp(out);
    out << "presets:";
    for (const std::string& name : emu::presetNames())
        out << " " << name;
    out << "\n";
}

// Prints to stderr, so that stdout carries the usage text just for --help. The reason comes first,
// when there is one.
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

// A signal handler receives nothing but the signal number, so the running server is reached
// through this global. It is atomic because the signal can arrive at any moment, and null whenever
// no server is being run.
std::atomic<emu::Server*> gServer{nullptr};
extern "C" void onSignal(int) {
    if (emu::Server* s = gServer.load())
        s->stop();
}

// Options are taken out first, so that exactly one argument, the directory, must remain. The
// preset stays "default" when --preset is not given.
int init(std::vector<std::string> args) {
    std::string preset = "default";
    emu::takeOption(args, "--preset", preset);
    const bool force = emu::takeFlag(args, "--force");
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
    const bool create = emu::takeOption(args, "--create", preset);
    if (args.size() != 1)
        return usage("serve needs one directory");
    std::string error;
    // The service manager's start: the machine made on first use, as ./run does.
    if (create) {
        // The preset name is checked even when the machine already exists, so a wrong name is
        // refused at each start and not just the first.
        emu::MachineConfig config;
        if (!emu::presetConfig(preset, config))
            return usage("unknown preset \"" + preset + "\"");
        // An existing machine.json means the machine is kept as it is and the preset is not
        // applied to it again.
        if (!std::filesystem::exists(std::filesystem::path(args[0]) / "machine.json")) {
            if (!emu::createMachine(args[0], config, error))
                return refused(error);
            std::cout << "machine \"" << preset << "\" created in " << args[0] << std::endl;
        }
    }
    // A socket passed in by the service manager is looked for before the machine is loaded; an
    // error there ends the start early. A descriptor of 0 or more means one was handed over, and a
    // negative one makes the server listen on its own socket below.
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
    // The server is declared after the services and the machine it refers to. Locals are destroyed
    // in reverse order, so it goes first and its references stay valid until then.
    emu::Server server(*machine);
    server.setServices(services.get());
    const std::filesystem::path socket = machineSocketPath(args[0]);
    if (!(handed.fd >= 0 ? server.adopt(handed.fd, socket, error) : server.listen(socket, error)))
        return refused(error);
    // Set before the handlers are installed, because a signal that finds it null is ignored and
    // the stop request would be lost.
    gServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Without this, writing to a client that has closed its end would kill the process; now the
    // write fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << "serving " << args[0] << " on " << socket.string()
              << (handed.fd >= 0 ? " (handed over by the service manager)" : "") << std::endl;
    server.run();
    // Cleared before the server leaves scope, so that a late signal does not reach a destroyed
    // object.
    gServer = nullptr;
    return kDone;
}

// A verb of the running machine: its request sent, its reply printed.
int verb(const std::string& machineDir, std::vector<std::string> args) {
    const emu::Verb* verb = nullptr;
    emu::VerbCall call;
    std::string why;
    // The line is parsed before any connection is made, so a mistyped verb is reported even when
    // no machine is running. The exit status picks the form: usage errors print the whole help,
    // refusals just their reason.
    if (const int status = emu::parseVerbLine(std::move(args), verb, call, why); status != kDone)
        return status == kUsage ? usage(why) : refused(why);
    // Such a verb makes its own connection, and its result becomes the exit status.
    if (verb->runHere)
        return verb->runHere(machineSocketPath(machineDir));
    std::string error;
    const int fd = emu::wire::connectUnix(machineSocketPath(machineDir).string(), error);
    if (fd < 0)
        return refused(error);
    SocketDeviceIo link(fd);
    if (!link.refusal().empty())
        return refused(link.refusal());
    std::string replyText;
    // A failed exchange may leave no reason behind, and then a general text is shown so that the
    // message is not blank.
    if (!link.command(call.request.dump(), replyText)) {
        const std::string lost = link.lostReason();
        return refused(lost.empty() ? "the machine closed the connection" : lost);
    }
    const json reply = json::parse(replyText, nullptr, false);
    // Success must be stated: a reply without "ok" counts as refused, and one without "error" is
    // reported as "refused".
    if (reply.is_discarded() || !reply.value("ok", false))
        return refused(reply.is_discarded() ? "unreadable reply" : reply.value("error", "refused"));
    // A verb without print() ends quietly with success. One that has it can still turn an accepted
    // reply into a refusal and gives its reason in `why`.
    if (verb->print && verb->print(call, reply, why) != kDone)
        return refused(why);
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
    // init and serve are recognised just as the first word, which is removed so that the functions
    // see their own arguments alone.
    if (args[0] == "init") {
        args.erase(args.begin());
        return init(args);
    }
    if (args[0] == "serve") {
        args.erase(args.begin());
        return serve(args);
    }
    std::string machineDir;
    // The option may stand anywhere in the line, before or after the verb, since it is taken out
    // before the verb's words are looked up. "status --machine DIR" thus equals "--machine DIR
    // status".
    if (!emu::takeOption(args, "--machine", machineDir))
        machineDir = defaultMachineDir().string();
    return verb(machineDir, args);
}
