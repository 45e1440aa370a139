#pragma once
// The kovraid-emu verbs that change a running machine, as JSON requests and replies, so that
// the daemon carries them out for the command line.
#include "emulator/Machine.h"

#include <string>

namespace kov::emu {

// `request`: {"verb": "...", ...arguments}. Reply: {"ok": bool, "error": text, ...}.
// Malformed requests get ok false; nothing is thrown.
std::string runCommand(Machine& machine, const std::string& request);

// The machine's status as JSON text (also the reply of the "status" verb).
std::string statusJson(const MachineStatus& status);

} // namespace kov::emu
