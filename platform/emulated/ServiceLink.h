#pragma once
// How the platform services of a program reach the emulated machine's operating system: verbs
// (JSON requests, as the kovraid-emu verbs) and the events it pushes. Two links: over the
// daemon's socket (the programs) and straight into an in-process machine (the tests).
#include "emulator/ServiceEvent.h"

#include <functional>
#include <memory>
#include <string>

namespace kov::emu {
class OsServices;
}

namespace kov {

class ServiceLink {
public:
    using EventSink = std::function<void(const emu::ServiceEvent&)>;
    virtual ~ServiceLink() = default;
    // Runs one verb; false when the machine cannot be reached. A machine that leaves a verb
    // unanswered for the request bound (requestBound()) is not asked again.
    virtual bool call(const std::string& request, std::string& reply) = 0;
    // Starts the pushed events: each is handed to `sink`, in order, on a thread of the link
    // (never the caller's). False when they cannot be received. Called at most once; the
    // events stop when the link is destroyed.
    virtual bool startEvents(EventSink sink) = 0;
};

// Over DIR/driver.sock: one connection for the verbs (opened again after the daemon went
// away) and one subscribed connection read by the link's thread.
std::unique_ptr<ServiceLink> socketServiceLink(const std::string& socketPath);

// Into `services` in this process; the events go through a queue to the link's own thread.
// `services` must outlive the link.
std::unique_ptr<ServiceLink> inProcessServiceLink(emu::OsServices& services);

} // namespace kov
