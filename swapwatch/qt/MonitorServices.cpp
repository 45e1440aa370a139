#include "swapwatch/qt/MonitorServices.h"

#include "platform/emulated/MachineConnection.h"

namespace kov::swapwatch {

// TODO(lead, merge of the emulated platform services): fill from connectPlatform(dir, error)
// (platform/emulated/EmulatedPlatform.h): move its deviceIo, registry, eventLog and power
// here. Until then only the device I/O exists and the program refuses to start.
std::unique_ptr<MonitorServices> connectMonitorServices(const std::filesystem::path& dir,
                                                        std::string& error) {
    auto services = std::make_unique<MonitorServices>();
    services->deviceIo = connectMachine(dir, error);
    if (!services->deviceIo)
        return nullptr;
    if (!services->registry || !services->eventLog || !services->power) {
        error = "this build has no registry, event log or power service of the emulated "
                "machine";
        return nullptr;
    }
    return services;
}

} // namespace kov::swapwatch
