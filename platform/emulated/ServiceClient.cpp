/*
 * Sends verbs as JSON text over the link and hands pushed events to the listeners. Events start
 * with the first listen; dispatch then runs on the link's thread, copies the listener table and
 * calls the listeners without mutex_, so a listener may itself call listen or unlisten.
 * deliveryMutex_ stays held for the whole hand-out, which is what unlisten waits on.
 */
#include "platform/emulated/ServiceClient.h"

#include <vector>

namespace kov {

ServiceClient::ServiceClient(std::unique_ptr<ServiceLink> link) : link_(std::move(link)) {}

ServiceClient::~ServiceClient() {
    link_.reset(); // stops the events before the listeners go
}

std::optional<nlohmann::json> ServiceClient::call(const nlohmann::json& request) {
    std::string reply;
    if (!link_->call(request.dump(), reply))
        return std::nullopt;
    // The false turns parse exceptions off; bad text yields a discarded value instead.
    auto j = nlohmann::json::parse(reply, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

std::optional<nlohmann::json> ServiceClient::callOk(const nlohmann::json& request) {
    auto reply = call(request);
    if (!reply || !reply->value("ok", false))
        return std::nullopt;
    return reply;
}

std::uint64_t ServiceClient::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    if (!started_) {
        if (!link_->startEvents([this](const emu::ServiceEvent& e) { dispatch(e); }))
            return 0;
        started_ = true;
    }
    const std::uint64_t id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void ServiceClient::unlisten(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }
    // A listener that unlistens from inside its own call runs under dispatch, which already holds
    // deliveryMutex_; locking it again would deadlock.
    if (deliveryThread_.load() != std::this_thread::get_id()) {
        std::lock_guard wait(deliveryMutex_); // a delivery under way ends first
    }
}

void ServiceClient::dispatch(const emu::ServiceEvent& event) {
    std::lock_guard delivering(deliveryMutex_);
    deliveryThread_ = std::this_thread::get_id();
    std::vector<std::pair<std::uint64_t, Listener>> copy;
    {
        std::lock_guard lock(mutex_);
        copy.assign(listeners_.begin(), listeners_.end());
    }
    for (const auto& [id, listener] : copy) {
        {
            std::lock_guard lock(mutex_);
            if (!listeners_.contains(id))
                continue; // removed by an earlier listener of this event
        }
        listener(event);
    }
    // Reset before deliveryMutex_ is released, so the id marks this thread only while it delivers.
    deliveryThread_ = std::thread::id();
}

} // namespace kov
