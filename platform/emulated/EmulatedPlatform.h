#pragma once
// Everything a program needs from the emulated machine in one bundle: device I/O, registry,
// event log, management events and power, all on the same machine.
#include "platform/DeviceIo.h"
#include "platform/EventLog.h"
#include "platform/ManagementEvents.h"
#include "platform/Power.h"
#include "platform/Registry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov {

namespace emu {
class OsServices;
}

struct EmulatedPlatform {
    std::unique_ptr<DeviceIo> deviceIo;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<EventLog> eventLog;
    std::unique_ptr<ManagementEvents> managementEvents;
    std::unique_ptr<Power> power;
};

// The machine served in `dir` (defaultMachineDir() for the programs: $KOVRAID_MACHINE, ...).
// nullptr and a readable `error` when nothing answers there.
std::unique_ptr<EmulatedPlatform> connectPlatform(const std::filesystem::path& dir,
                                                  std::string& error);

// The in-process machine of `services` (tests); it must outlive the bundle.
std::unique_ptr<EmulatedPlatform> inProcessPlatform(emu::OsServices& services);

} // namespace kov
