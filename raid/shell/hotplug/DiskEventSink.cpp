/*
 * Turns the service's event objects into the three shared fields, then wakes the window thread
 * through notify_. The window thread reads the fields later, so only the newest event is sure to
 * be seen.
 */
#include "raid/shell/hotplug/DiskEventSink.h"

namespace kov {

SinkStatus DiskEventSink::indicate(std::span<const ManagementObject* const> objects) {
    for (const ManagementObject* object : objects) {
        std::int32_t port = 0;
        std::int32_t subport = 0;
        std::int32_t option = 0;
        if (object == nullptr || !object->getInt32("PortID", port) ||
            !object->getInt32("SubportID", subport) || !object->getInt32("Option", option)) {
            // Port and subport may still hold an earlier event's values here; the option alone
            // marks the event as unreadable.
            fields_.eventOption = kDiskEventUnreadable;
            notify_();
            return SinkStatus::InvalidParameter;
        }
        // Only the low byte is kept, so a PortID of 257 is stored as 1.
        fields_.eventPort = static_cast<std::uint8_t>(port & 0xFF);
        fields_.eventSubport = static_cast<std::uint8_t>(subport & 0xFF);
        // Stored last, while ReadDiskEvent loads it first: a reader that sees this option also
        // sees this object's port and subport, or newer ones.
        fields_.eventOption = option;
    }
    notify_();
    return SinkStatus::Ok;
}

} // namespace kov
