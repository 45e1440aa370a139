#pragma once
// Management events on the emulated machine: the namespace "\\.\ROOT\WMI" holds the driver's
// class "Kov_WMI_Event"; the machine pushes one event per hot-plug, and each subscribed sink
// receives it alone in one indicate call on the client library's event thread.
#include "platform/ManagementEvents.h"
#include "platform/emulated/ServiceClient.h"

#include <memory>

namespace kov {

inline constexpr std::string_view kManagementNamespace = "\\\\.\\ROOT\\WMI";
inline constexpr std::string_view kManagementQueryLanguage = "WQL";
inline constexpr std::string_view kManagementQuery = "SELECT * FROM Kov_WMI_Event";

class EmulatedManagementEvents final : public ManagementEvents {
public:
    explicit EmulatedManagementEvents(std::shared_ptr<ServiceClient> client);

    std::uint32_t initialize() override { return 0; }
    bool initializeSecurity() override { return true; }
    bool createLocator() override { return true; }
    // Names compare case-insensitively; nullptr for any other namespace or when the machine
    // does not answer.
    std::unique_ptr<ManagementConnection> connectServer(std::string_view nameSpace) override;
    void uninitialize() override {}

private:
    std::shared_ptr<ServiceClient> client_;
};

} // namespace kov
