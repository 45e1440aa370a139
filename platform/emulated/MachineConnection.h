#pragma once
// Where the programs find their emulated machine and how they reach it.
#include "platform/DeviceIo.h"
#include "platform/MessageBox.h"

#include <cstdio>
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
// readable `error` when nothing answers there within the request bound (requestBound()).
std::unique_ptr<DeviceIo> connectMachine(const std::filesystem::path& dir, std::string& error);

// A desktop program found no machine in `dir` (`error` from connecting to it: the reason and
// the commands that start it): the line on `err`, for a terminal, and the same in a message
// box, as a program started from the desktop menu has no terminal. The caption is the
// program's name.
void reportUnreachableMachine(MessageBox& box, const std::string& program,
                              const std::filesystem::path& dir, const std::string& error,
                              std::FILE* err = stderr);

} // namespace kov
