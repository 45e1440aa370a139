#pragma once
// An emulated machine in a fresh temporary folder, served on its socket in a thread of its own,
// and the socket connection the benchmarked code talks through.
#include "emulator/Machine.h"
#include "emulator/MachineConfig.h"
#include "emulator/Server.h"
#include "platform/DeviceIo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace kov::bench {

// One controller (family 2) with a disk of `sectors` on each of its four ports: images
// disk<port>.img, serials BENCH000000000<port>.
emu::MachineConfig fourDiskMachine(std::uint64_t sectors);

struct ServedMachine {
    ServedMachine() = default;
    ServedMachine(const ServedMachine&) = delete;
    ServedMachine& operator=(const ServedMachine&) = delete;
    // Disconnects, stops the server and removes the folder.
    ~ServedMachine();

    // Creates the machine with blank images in a temporary folder named `name` plus the
    // process id, loads it and serves it. False with `error` set when any step fails.
    bool open(const std::string& name, const emu::MachineConfig& config, std::string& error);
    // Connects `io` to the served machine. False with `error` set when it cannot.
    bool connect(std::string& error);

    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The image of the disk on `port` of a fourDiskMachine.
    std::string diskImage(int port) const { return file("disk" + std::to_string(port) + ".img"); }

    std::filesystem::path dir;
    std::unique_ptr<emu::Machine> machine;
    std::unique_ptr<emu::Server> server;
    std::thread serving;
    std::unique_ptr<DeviceIo> io;
};

} // namespace kov::bench
