#pragma once
// StartDiskEventListener / StopDiskEventListener: the subscription to the driver's hot-plug
// events through the management-events interface, step by step as the platform asks for it.
#include "platform/ManagementEvents.h"
#include "platform/MessageBox.h"
#include "raid/shell/hotplug/DiskEvent.h"

#include <functional>
#include <memory>

namespace kov {

inline constexpr const char* kManagementNamespace = "\\\\.\\ROOT\\WMI";
inline constexpr const char* kDiskEventQueryLanguage = "WQL";
inline constexpr const char* kDiskEventQuery = "SELECT * FROM Kov_WMI_Event";
inline constexpr const char* kListenerFailed = "Open WMI fail! AP can't use Hot Plug function.";
inline constexpr const char* kInitializeFailed = "CoInitializeEx returned 0x%x";
inline constexpr const char* kInitializeFailedCaption = "DBG";

class DiskEventSink;

class DiskEventListener {
public:
    // `notify` posts the sink's notification to the window thread. `owner` is the main window
    // (the owner of the initialisation failure box).
    DiskEventListener(ManagementEvents& events, MessageBox& boxes, MsgOwner owner,
                      DiskEventFields& fields, std::function<void()> notify);
    ~DiskEventListener(); // StopDiskEventListener
    DiskEventListener(const DiskEventListener&) = delete;
    DiskEventListener& operator=(const DiskEventListener&) = delete;

    // True when the subscription is in place; the caller shows kListenerFailed otherwise.
    bool StartDiskEventListener();
    // When it returns no delivery runs or will come. Idempotent.
    void StopDiskEventListener();

    bool comInitialized() const { return comInitialized_; }
    bool subscribed() const { return connection_ != nullptr && sink_ != nullptr; }

private:
    ManagementEvents& events_;
    MessageBox& boxes_;
    MsgOwner owner_;
    DiskEventFields& fields_;
    std::function<void()> notify_;
    bool comInitialized_ = false;
    bool locator_ = false;
    std::unique_ptr<ManagementConnection> connection_;
    std::unique_ptr<DiskEventSink> sink_;
};

} // namespace kov
