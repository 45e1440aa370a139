#pragma once
// Management-instrumentation events as the utility subscribes to them: the service is
// initialised, a locator connects to a namespace ("\\.\ROOT\WMI"), a notification query
// ("SELECT * FROM Kov_WMI_Event" in "WQL") delivers event objects to the program's sink on a
// thread of the service, and the subscription is cancelled. The steps mirror the platform's
// so that each of their failures can be told apart. One implementation per platform; the
// emulated one receives the driver's events from the daemon.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kov {

// One delivered event object.
class ManagementObject {
public:
    virtual ~ManagementObject() = default;
    // Reads a property as a 32-bit integer; false for an unknown name.
    virtual bool getInt32(std::string_view name, std::int32_t& value) const = 0;
};

enum class SinkStatus { Ok, InvalidParameter };

// Implemented by the program. Called on a thread of the service, never on the thread that
// subscribed; one call may carry several objects.
class ManagementEventSink {
public:
    virtual ~ManagementEventSink() = default;
    virtual SinkStatus indicate(std::span<const ManagementObject* const> objects) = 0;
};

class ManagementConnection {
public:
    virtual ~ManagementConnection() = default;
    // Starts delivering the query's events to `sink`, which must outlive the subscription (until
    // cancel() returns or the connection is destroyed). False when the language or the query is
    // not accepted.
    virtual bool execNotificationQueryAsync(std::string_view language, std::string_view query,
                                            ManagementEventSink& sink) = 0;
    // Ends the deliveries to `sink`; when it returns, no indicate call is running or will come.
    virtual void cancelAsyncCall(ManagementEventSink& sink) = 0;
};

class ManagementEvents {
public:
    virtual ~ManagementEvents() = default;
    // Initialises the component library (multithreaded): 0 on success, else the platform's
    // result code, which the utility shows in hexadecimal.
    virtual std::uint32_t initialize() = 0;
    virtual bool initializeSecurity() = 0;
    virtual bool createLocator() = 0;
    // Connects to a namespace; nullptr when it does not exist or the service is unreachable.
    virtual std::unique_ptr<ManagementConnection> connectServer(std::string_view nameSpace) = 0;
    virtual void uninitialize() = 0;
};

} // namespace kov
