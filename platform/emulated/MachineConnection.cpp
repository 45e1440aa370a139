#include "platform/emulated/MachineConnection.h"

#include "emulator/MachineStart.h"
#include "emulator/Protocol.h"
#include "platform/MachineWaits.h"
#include "platform/emulated/SocketDeviceIo.h"

#include <cstdlib>

namespace kov {

std::filesystem::path defaultMachineDir() {
    if (const char* m = std::getenv("KOVRAID_MACHINE"); m && *m)
        return m;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::filesystem::path(x) / "kovraid" / "machine";
    // Without a usable HOME the path is relative to the working directory:
    // ./.local/share/kovraid/machine.
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "kovraid" /
           "machine";
}

std::filesystem::path machineSocketPath(const std::filesystem::path& dir) {
    return dir / "driver.sock";
}

std::unique_ptr<DeviceIo> connectMachine(const std::filesystem::path& dir, std::string& error) {
    const std::chrono::milliseconds bound = requestBound();
    const int fd = emu::wire::connectUnix(machineSocketPath(dir).string(), error, bound);
    if (fd < 0)
        return nullptr;
    auto io = std::make_unique<SocketDeviceIo>(fd, bound);
    if (!io->refusal().empty()) {
        error = io->refusal();
        return nullptr;
    }
    return io;
}

void reportUnreachableMachine(MessageBox& box, const std::string& program,
                              const std::filesystem::path& dir, const std::string& error,
                              std::FILE* err) {
    std::fprintf(err, "%s: %s\n", program.c_str(), error.c_str());
    // In the box the commands stand on lines of their own, to be read and copied whole. They
    // are offered only when no machine answers: starting one does not help a machine that is
    // there but not the user's.
    std::string reason = error;
    const std::string hint = "; " + emu::machineStartHint(dir);
    const bool notRunning = reason.size() > hint.size() && reason.ends_with(hint);
    if (notRunning)
        reason.resize(reason.size() - hint.size());
    if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    std::string text = reason + ".";
    const std::vector<std::string> commands =
        notRunning ? emu::machineStartCommands(dir) : std::vector<std::string>{};
    for (std::size_t i = 0; i < commands.size(); ++i)
        text += (i == 0 ? "\n\nStart it with:\n    " : "\nor:\n    ") + commands[i];
    box.show({text, program, MsgButtons::Ok, MsgIcon::Error, nullptr});
}

} // namespace kov
