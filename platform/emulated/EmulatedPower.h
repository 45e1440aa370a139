#pragma once
// Power broadcasts and restart on the emulated machine: `kovraid-emu suspend|resume|restart`
// (or another program's reboot()) reach every listener on the client library's event thread.
// reboot() restarts the machine's driver, never the host.
#include "platform/Power.h"
#include "platform/emulated/ServiceClient.h"

#include <memory>

namespace kov {

class EmulatedPower final : public Power {
public:
    explicit EmulatedPower(std::shared_ptr<ServiceClient> client);
    std::unique_ptr<PowerSubscription> listen(PowerListener& listener) override;
    // Nothing to enable on the emulated machine: any program may restart it.
    bool enableShutdownPrivilege() override { return true; }
    bool reboot() override;

private:
    std::shared_ptr<ServiceClient> client_;
};

} // namespace kov
