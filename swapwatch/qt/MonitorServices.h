#pragma once
// The platform services the monitor runs on, all from the same emulated machine.
#include "platform/DeviceIo.h"
#include "platform/EventLog.h"
#include "platform/Power.h"
#include "platform/Registry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kov::swapwatch {

struct MonitorServices {
    std::unique_ptr<DeviceIo> deviceIo;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<EventLog> eventLog;
    std::unique_ptr<Power> power;
};

// The machine served in `dir`; nullptr and a readable `error` when it cannot be reached or a
// service is missing.
std::unique_ptr<MonitorServices> connectMonitorServices(const std::filesystem::path& dir,
                                                        std::string& error);

} // namespace kov::swapwatch
