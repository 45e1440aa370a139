/*
 * Keeps one emulated machine per preset for the life of the process, and starts a server on it
 * when a socket is first asked for. Both entry points go through the same map, so a target that
 * takes the socket and the machine of one preset works on the very object being served. Changes
 * made by one input therefore stay for the next unless the target undoes them.
 */
#include "fuzz/FuzzMachine.h"

#include "emulator/MachineSetup.h"
#include "emulator/Server.h"
#include "platform/emulated/MachineConnection.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kov::fuzz {
namespace {

struct MadeMachine {
    std::filesystem::path dir;
    std::unique_ptr<emu::Machine> machine;
    std::unique_ptr<emu::Server> server;
    std::thread serving;
    std::filesystem::path socket;

    // The thread runs the server and the server was built on the machine, so each ends before what
    // it uses; the directory goes last.
    ~MadeMachine() {
        if (server) {
            server->stop();
            serving.join();
            server.reset();
        }
        machine.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

[[noreturn]] void giveUp(const std::string& what) {
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

MadeMachine& made(const std::string& preset) {
    static std::map<std::string, std::unique_ptr<MadeMachine>> machines;
    auto& slot = machines[preset];
    if (slot)
        return *slot;
    slot = std::make_unique<MadeMachine>();
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/kov-fuzz-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        giveUp("no temporary directory");
    slot->dir = name.data();
    std::string error;
    if (!emu::createMachine(slot->dir, preset, error, true))
        giveUp(error);
    slot->machine = emu::Machine::load(slot->dir, error);
    if (!slot->machine)
        giveUp(error);
    slot->machine->setRefreshMode(emu::RefreshMode::Instant);
    return *slot;
}

} // namespace

emu::Machine& processMachine(const std::string& preset) {
    return *made(preset).machine;
}

const std::filesystem::path& servedSocket(const std::string& preset) {
    MadeMachine& m = made(preset);
    if (!m.server) {
        m.socket = machineSocketPath(m.dir);
        m.server = std::make_unique<emu::Server>(*m.machine);
        std::string error;
        // Listening before the thread starts means the socket is ready when its path is returned.
        // Failure aborts, so the destructor never joins a thread that was not started.
        if (!m.server->listen(m.socket, error))
            giveUp(error);
        m.serving = std::thread([&m] { m.server->run(); });
    }
    return m.socket;
}

} // namespace kov::fuzz
