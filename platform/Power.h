#pragma once
// Power broadcasts, the end of the session, and the machine restart the monitor offers. On the
// emulated machine a restart restarts the machine's driver, never the host.
#include <cstdint>
#include <memory>

namespace kov {

// The power broadcast codes the programs act on.
enum class PowerBroadcast : std::uint32_t {
    QuerySuspend = 0,
    Suspend = 4,
    ResumeAutomatic = 18,
};

// Implemented by the program; called on a thread of the service.
class PowerListener {
public:
    virtual ~PowerListener() = default;
    // Every broadcast, including codes the program ignores.
    virtual void powerBroadcast(std::uint32_t code) = 0;
    // The machine is shutting down or restarting: the program ends as at a real shutdown.
    virtual void endSession() = 0;
};

// Deliveries stop when the subscription is destroyed (no call is running after that).
class PowerSubscription {
public:
    virtual ~PowerSubscription() = default;
};

class Power {
public:
    virtual ~Power() = default;
    // nullptr when the broadcasts cannot be received.
    virtual std::unique_ptr<PowerSubscription> listen(PowerListener& listener) = 0;
    // Enables "SeShutdownPrivilege" as the only privilege in the process's list.
    virtual bool enableShutdownPrivilege() = 0;
    // Asks for a reboot (no force); true when the request was accepted.
    virtual bool reboot() = 0;
};

} // namespace kov
