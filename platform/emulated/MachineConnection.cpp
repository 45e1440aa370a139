/*
 * Works out the machine directory from the environment, names its socket and connects a
 * SocketDeviceIo to it.
 */
#include "platform/emulated/MachineConnection.h"

#include "emulator/Protocol.h"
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
    const int fd = emu::wire::connectUnix(machineSocketPath(dir).string(), error);
    if (fd < 0)
        return nullptr;
    // The descriptor now belongs to SocketDeviceIo, which closes it in its destructor.
    return std::make_unique<SocketDeviceIo>(fd);
}

} // namespace kov
