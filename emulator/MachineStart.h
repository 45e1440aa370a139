#pragma once
// How a user starts the daemon of a machine directory: named wherever a client finds no
// machine answering, so that the message says what to do about it.
#include <filesystem>
#include <string>
#include <vector>

namespace kov::emu {

// The directory the user's socket unit serves (kovraid-emu.socket): ~/.local/share/kovraid/
// machine, whatever XDG_DATA_HOME says, as the service manager knows only the home folder.
// Empty without HOME.
std::filesystem::path serviceMachineDir();

// The commands that start the daemon of `dir`, each ready to paste into a shell: the user's
// socket unit first for the directory it serves, then "kovraid-emu serve DIR", with
// "--create default" while DIR holds no machine yet.
std::vector<std::string> machineStartCommands(const std::filesystem::path& dir);

// The same as the end of a one-line message: "start it with: A (or: B)".
std::string machineStartHint(const std::filesystem::path& dir);

} // namespace kov::emu
