#pragma once
// ManagementEvents for tests: each step of the subscription can be made to fail, and events
// are delivered to the sink on the fake's own thread, as the platform's service does.
// deliver() returns once the sink's indicate call has returned.
#include "platform/ManagementEvents.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {

// An event object: properties by name; a missing one cannot be read.
class FakeManagementObject final : public ManagementObject {
public:
    FakeManagementObject() = default;
    FakeManagementObject(std::int32_t port, std::int32_t subport, std::int32_t option)
        : values{{"PortID", port}, {"SubportID", subport}, {"Option", option}} {}
    bool getInt32(std::string_view name, std::int32_t& value) const override {
        ++reads;
        const auto it = values.find(std::string(name));
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    std::map<std::string, std::int32_t> values;
    mutable int reads = 0;
};

class FakeManagementEvents final : public ManagementEvents {
public:
    // --- faults, set before StartDiskEventListener ---
    std::uint32_t initializeResult = 0;
    bool securityOk = true;
    bool locatorOk = true;
    bool namespaceExists = true;
    bool queryAccepted = true;

    // --- what the program did ---
    int initializeCalls = 0;
    int uninitializeCalls = 0;
    std::string connectedNamespace;
    std::string language;
    std::string query;
    int cancels = 0;

    ~FakeManagementEvents() override {
        std::lock_guard lock(state_->mutex);
        state_->sink = nullptr;
    }

    std::uint32_t initialize() override {
        ++initializeCalls;
        return initializeResult;
    }
    bool initializeSecurity() override { return securityOk; }
    bool createLocator() override { return locatorOk; }
    std::unique_ptr<ManagementConnection> connectServer(std::string_view nameSpace) override {
        connectedNamespace = std::string(nameSpace);
        if (!namespaceExists)
            return nullptr;
        return std::make_unique<Connection>(*this);
    }
    void uninitialize() override { ++uninitializeCalls; }

    bool subscribed() const {
        std::lock_guard lock(state_->mutex);
        return state_->sink != nullptr;
    }

    // Delivers one indicate call with `objects` on a thread of its own; returns its status, or
    // nullopt when nothing is subscribed.
    std::optional<SinkStatus> deliver(const std::vector<const ManagementObject*>& objects) {
        std::optional<SinkStatus> status;
        std::thread service([&] {
            std::lock_guard lock(state_->mutex); // held: cancel waits for a running call
            if (state_->sink != nullptr)
                status = state_->sink->indicate(objects);
        });
        service.join();
        return status;
    }
    std::optional<SinkStatus> deliver(const FakeManagementObject& object) {
        return deliver(std::vector<const ManagementObject*>{&object});
    }

private:
    struct State {
        std::mutex mutex;
        ManagementEventSink* sink = nullptr;
    };

    class Connection final : public ManagementConnection {
    public:
        explicit Connection(FakeManagementEvents& owner) : owner_(owner) {}
        bool execNotificationQueryAsync(std::string_view queryLanguage, std::string_view queryText,
                                        ManagementEventSink& sink) override {
            owner_.language = std::string(queryLanguage);
            owner_.query = std::string(queryText);
            if (!owner_.queryAccepted)
                return false;
            std::lock_guard lock(owner_.state_->mutex);
            owner_.state_->sink = &sink;
            return true;
        }
        void cancelAsyncCall(ManagementEventSink& sink) override {
            ++owner_.cancels;
            std::lock_guard lock(owner_.state_->mutex);
            if (owner_.state_->sink == &sink)
                owner_.state_->sink = nullptr;
        }

    private:
        FakeManagementEvents& owner_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace kov::test
