/*
 * Opens and closes the subscription to the driver's disk events. A start goes through library
 * initialisation, security, locator, connection and query in that order, and the first step to
 * fail ends it with false. Events then reach the sink, which writes the shared fields and calls
 * notify_. A stop releases things in the opposite direction, and the destructor runs it too.
 */
#include "raid/shell/hotplug/DiskEventListener.h"

#include "raid/shell/hotplug/DiskEventSink.h"

#include <cstdio>

namespace kov {

DiskEventListener::DiskEventListener(ManagementEvents& events, MessageBox& boxes, MsgOwner owner,
                                     DiskEventFields& fields, std::function<void()> notify)
    : events_(events), boxes_(boxes), owner_(owner), fields_(fields), notify_(std::move(notify)) {}

DiskEventListener::~DiskEventListener() {
    StopDiskEventListener();
}

bool DiskEventListener::StartDiskEventListener() {
    // A repeated start first cancels the running subscription, so two sinks never write the same
    // fields.
    StopDiskEventListener();
    locator_ = false;
    connection_.reset();
    sink_.reset();
    comInitialized_ = false;

    const std::uint32_t result = events_.initialize();
    if (result != 0) {
        // The text needs at most 35 bytes: 26 fixed characters, eight hex digits and the
        // terminator.
        char text[64];
        std::snprintf(text, sizeof text, kInitializeFailed, result);
        boxes_.show({text, kInitializeFailedCaption, MsgButtons::Ok, MsgIcon::None, owner_});
        return false;
    }
    comInitialized_ = true;
    if (!events_.initializeSecurity())
        return false;
    if (!events_.createLocator()) {
        events_.uninitialize();
        comInitialized_ = false;
        return false;
    }
    locator_ = true;
    connection_ = events_.connectServer(kManagementNamespace);
    if (!connection_) {
        locator_ = false;
        events_.uninitialize();
        comInitialized_ = false;
        return false;
    }
    // Cleared before the sink exists, while no service thread can be writing them, so an event
    // from an earlier subscription is not taken for a new one.
    fields_.eventOption = 0;
    fields_.eventPort = 0;
    fields_.eventSubport = 0;
    sink_ = std::make_unique<DiskEventSink>(fields_, notify_);
    if (!connection_->execNotificationQueryAsync(kDiskEventQueryLanguage, kDiskEventQuery,
                                                 *sink_)) {
        // Nothing is delivered; the connection and the sink are kept for the stop, as the
        // subscription's owner releases them there.
        return false;
    }
    return true;
}

void DiskEventListener::StopDiskEventListener() {
    // A second stop finds no connection and returns here, which keeps uninitialize() from being
    // called twice.
    if (!comInitialized_ || !connection_)
        return;
    // Deliveries are cancelled while the sink is still alive, since the query was given a
    // reference to it; only then are the connection and the sink released.
    if (sink_)
        connection_->cancelAsyncCall(*sink_);
    connection_.reset();
    sink_.reset();
    locator_ = false;
    events_.uninitialize();
    comInitialized_ = false;
}

} // namespace kov
