#pragma once
// What the emulated registry, event log, management events and power of one program share:
// the link to the machine, and the pushed events fanned out to the listeners that want them.
// Listeners are called on the link's thread, one event at a time.
#include "platform/emulated/ServiceLink.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kov {

class ServiceClient {
public:
    using Listener = std::function<void(const emu::ServiceEvent&)>;
    explicit ServiceClient(std::unique_ptr<ServiceLink> link);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // The reply of one verb (its "ok" says whether it was done); nullopt when the machine
    // cannot be reached or answers something that is not a JSON object.
    std::optional<nlohmann::json> call(const nlohmann::json& request);
    // The reply when it says ok; nullopt otherwise.
    std::optional<nlohmann::json> callOk(const nlohmann::json& request);

    // Adds a listener of every pushed event (the events start with the first one); 0 when the
    // events cannot be received.
    std::uint64_t listen(Listener listener);
    // Removes a listener; when it returns, the listener is not running and will not be called
    // again (unless it removes itself from inside its own call).
    void unlisten(std::uint64_t id);

private:
    void dispatch(const emu::ServiceEvent& event);

    std::unique_ptr<ServiceLink> link_;
    std::mutex mutex_; // listeners_, next_, started_
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_ = 1;
    bool started_ = false;
    std::mutex deliveryMutex_; // held while an event is handed out
    std::atomic<std::thread::id> deliveryThread_{};
};

} // namespace kov
