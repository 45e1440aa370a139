/*
 * Takes a connected emulated machine apart: four of its services move into a MonitorServices,
 * which owns them from then on, and the machine object left behind is destroyed when the function
 * returns.
 */
#include "swapwatch/qt/MonitorServices.h"

#include "platform/emulated/EmulatedPlatform.h"

namespace kov::swapwatch {

std::unique_ptr<MonitorServices> connectMonitorServices(const std::filesystem::path& dir,
                                                        std::string& error) {
    std::unique_ptr<EmulatedPlatform> machine = connectPlatform(dir, error);
    if (!machine)
        return nullptr;
    auto services = std::make_unique<MonitorServices>();
    services->deviceIo = std::move(machine->deviceIo);
    services->registry = std::move(machine->registry);
    services->eventLog = std::move(machine->eventLog);
    services->power = std::move(machine->power);
    return services;
}

} // namespace kov::swapwatch
