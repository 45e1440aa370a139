#pragma once
// Where the programs find their emulated machine and how they reach it.
#include "platform/DeviceIo.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov {

// $KOVRAID_MACHINE when set and not empty, else $XDG_DATA_HOME/kovraid/machine, else
// ~/.local/share/kovraid/machine.
std::filesystem::path defaultMachineDir();

// The socket of a machine directory: dir/driver.sock.
std::filesystem::path machineSocketPath(const std::filesystem::path& dir);

// Connects to the daemon serving `dir` (kovraid-emu serve DIR). Returns nullptr and a
// readable `error` when nothing answers there.
std::unique_ptr<DeviceIo> connectMachine(const std::filesystem::path& dir, std::string& error);

} // namespace kov
