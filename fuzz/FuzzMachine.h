#pragma once
// The emulated machines a fuzz target works on: made once per process in a temporary
// directory (removed when the process ends normally), with refreshes completing at once.
#include "emulator/Machine.h"

#include <filesystem>
#include <string>

namespace kov::fuzz {

// The machine of a preset ("r2-small", "mixed", ...); aborts when it cannot be made, since
// a target without its machine would find nothing.
emu::Machine& processMachine(const std::string& preset);

// The socket of a daemon (the real emu::Server, on a thread of this process) serving
// processMachine(preset).
const std::filesystem::path& servedSocket(const std::string& preset);

} // namespace kov::fuzz
