/*
 * Turns pushed Power and EndSession events into PowerListener calls and sends the restart verb.
 * The Subscription that listen returns owns the client's listener id and unlistens when destroyed,
 * so the PowerListener must outlive it.
 */
#include "platform/emulated/EmulatedPower.h"

namespace kov {
namespace {

class Subscription final : public PowerSubscription {
public:
    Subscription(std::shared_ptr<ServiceClient> client, std::uint64_t id)
        : client_(std::move(client)), id_(id) {}
    ~Subscription() override { client_->unlisten(id_); }

private:
    std::shared_ptr<ServiceClient> client_;
    std::uint64_t id_;
};

} // namespace

EmulatedPower::EmulatedPower(std::shared_ptr<ServiceClient> client) : client_(std::move(client)) {}

std::unique_ptr<PowerSubscription> EmulatedPower::listen(PowerListener& listener) {
    const std::uint64_t id = client_->listen([&listener](const emu::ServiceEvent& e) {
        if (e.kind == emu::ServiceEventKind::Power)
            listener.powerBroadcast(e.a);
        else if (e.kind == emu::ServiceEventKind::EndSession)
            listener.endSession();
    });
    // Client ids start at 1, so 0 can only mean that events cannot be received.
    if (id == 0)
        return nullptr;
    return std::make_unique<Subscription>(client_, id);
}

bool EmulatedPower::reboot() {
    return client_->callOk({{"verb", "restart"}}).has_value();
}

} // namespace kov
