#pragma once
// The program's sink for "Kov_WMI_Event" objects. Runs on a thread of the management service:
// it only stores the event in the main window's fields and posts one notification per call.
#include "platform/ManagementEvents.h"
#include "raid/shell/hotplug/DiskEvent.h"

#include <functional>

namespace kov {

class DiskEventSink final : public ManagementEventSink {
public:
    // `notify` posts the notification to the window thread; callable from any thread.
    DiskEventSink(DiskEventFields& fields, std::function<void()> notify)
        : fields_(fields), notify_(std::move(notify)) {}

    // Each object's "PortID", "SubportID" and "Option" in turn. One that cannot be read sets
    // eventOption to 0 and ends the call with InvalidParameter (later objects are not read);
    // otherwise the last object's values remain. Either way one notification is posted.
    SinkStatus indicate(std::span<const ManagementObject* const> objects) override;

private:
    DiskEventFields& fields_;
    std::function<void()> notify_;
};

} // namespace kov
