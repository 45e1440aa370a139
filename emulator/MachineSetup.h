#pragma once
// Creating machine directories: presets and machine.json text, with sparse image files.
#include "emulator/MachineConfig.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kov::emu {

// Names accepted by presetConfig.
std::vector<std::string> presetNames();

// The machine description of a preset; false for an unknown name.
bool presetConfig(const std::string& name, MachineConfig& config);

// Writes DIR/machine.json and creates every missing image file sparse at its disk's size.
// DIR is created when missing and made private to its owner (0700); an existing
// machine.json is refused unless `overwrite`.
bool createMachine(const std::filesystem::path& dir, const MachineConfig& config,
                   std::string& error, bool overwrite = false);
bool createMachine(const std::filesystem::path& dir, const std::string& presetName,
                   std::string& error, bool overwrite = false);

} // namespace kov::emu
