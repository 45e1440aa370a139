/*
 * Builds a machine folder, loads it and serves it from a background thread until destruction.
 * open() must succeed before connect(), which needs the listening socket; the destructor copes
 * with an open() that stopped at any step.
 */
#include "bench/common/ServedMachine.h"

#include "emulator/MachineSetup.h"
#include "platform/emulated/MachineConnection.h"

#include <unistd.h>

namespace kov::bench {

emu::MachineConfig fourDiskMachine(std::uint64_t sectors) {
    emu::MachineConfig config;
    emu::ControllerConfig c;
    c.slot = 0;
    c.family = 2;
    c.ports.resize(4);
    for (int p = 0; p < 4; ++p) {
        emu::DiskConfig d;
        d.image = "disk" + std::to_string(p) + ".img";
        d.serial = "BENCH000000000" + std::to_string(p);
        d.sectors = sectors;
        c.ports[static_cast<std::size_t>(p)].disk = d;
    }
    config.controllers.push_back(c);
    return config;
}

bool ServedMachine::open(const std::string& name, const emu::MachineConfig& config,
                         std::string& error) {
    dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    if (!emu::createMachine(dir, config, error, true))
        return false;
    machine = emu::Machine::load(dir, error);
    if (!machine)
        return false;
    server = std::make_unique<emu::Server>(*machine);
    // Listening starts before the thread does, so a client can connect as soon as open() returns.
    if (!server->listen(machineSocketPath(dir), error))
        return false;
    serving = std::thread([this] { server->run(); });
    return true;
}

bool ServedMachine::connect(std::string& error) {
    io = connectMachine(dir, error);
    return io != nullptr;
}

ServedMachine::~ServedMachine() {
    // The client goes first, then the server stops so that its thread can be joined; the folder is
    // removed last, once nothing serves it.
    io.reset();
    if (server)
        server->stop();
    if (serving.joinable())
        serving.join();
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

} // namespace kov::bench
