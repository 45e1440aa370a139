/*
 * Builds the set of platform services a program uses, either against a daemon's socket or against
 * a machine in the same process. The two entry points differ just in the DeviceIo and ServiceLink
 * they hand to bundle, which wires up the rest.
 */
#include "platform/emulated/EmulatedPlatform.h"

#include "emulator/OsServices.h"
#include "platform/emulated/EmulatedEventLog.h"
#include "platform/emulated/EmulatedManagementEvents.h"
#include "platform/emulated/EmulatedPower.h"
#include "platform/emulated/EmulatedRegistry.h"
#include "platform/emulated/InProcessDeviceIo.h"
#include "platform/emulated/MachineConnection.h"

namespace kov {
namespace {

std::unique_ptr<EmulatedPlatform> bundle(std::unique_ptr<DeviceIo> io,
                                         std::unique_ptr<ServiceLink> link) {
    // The four services share this client, hence one link and one event thread. Shared ownership
    // keeps it alive until the last service, connection or subscription holding it is gone.
    auto client = std::make_shared<ServiceClient>(std::move(link));
    auto p = std::make_unique<EmulatedPlatform>();
    p->deviceIo = std::move(io);
    p->registry = std::make_unique<EmulatedRegistry>(client);
    p->eventLog = std::make_unique<EmulatedEventLog>(client);
    p->managementEvents = std::make_unique<EmulatedManagementEvents>(client);
    p->power = std::make_unique<EmulatedPower>(client);
    return p;
}

} // namespace

std::unique_ptr<EmulatedPlatform> connectPlatform(const std::filesystem::path& dir,
                                                  std::string& error) {
    auto io = connectMachine(dir, error);
    if (!io)
        return nullptr;
    // The device connection comes first and reports its failure in error; the service link opens
    // no connection until its first verb or event subscription.
    return bundle(std::move(io), socketServiceLink(machineSocketPath(dir).string()));
}

std::unique_ptr<EmulatedPlatform> inProcessPlatform(emu::OsServices& services) {
    return bundle(std::make_unique<InProcessDeviceIo>(services.machine()),
                  inProcessServiceLink(services));
}

} // namespace kov
