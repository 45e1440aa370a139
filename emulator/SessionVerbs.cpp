// restart, suspend, resume: the machine's driver restarted, its power broadcasts; watch: what
// the machine pushes (management events, power broadcasts, the end of the session, new
// event-log records), one line each; and ping, with which the programs look for the services.
#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "emulator/ServiceEvent.h"
#include "emulator/VerbRequest.h"
#include "emulator/Verbs.h"
#include "platform/MachineWaits.h"

#include <iostream>
#include <unistd.h>

namespace kov::emu {
namespace {

using nlohmann::json;

json runPing(const VerbTarget&, const json&) {
    return done();
}

// Told to the programs connected when there are services to tell them.
json runRestart(const VerbTarget& target, const json&) {
    if (target.services)
        target.services->restart();
    else
        target.machine.restart();
    return done();
}

json runSuspend(const VerbTarget& target, const json&) {
    target.services->suspend();
    return done();
}
json runResume(const VerbTarget& target, const json&) {
    target.services->resume();
    return done();
}

// Every event the machine pushes, one line each, until the machine goes away.
int watchEvents(const std::filesystem::path& socketPath) {
    std::string error;
    // The subscription's answer comes within the request bound; its events come when they come.
    const std::chrono::milliseconds bound = requestBound();
    const int fd = wire::connectUnix(socketPath.string(), error, bound);
    if (fd < 0) {
        std::cerr << "kovraid-emu: " << error << "\n";
        return 1;
    }
    wire::FrameReader reader(fd);
    std::uint8_t type = 0;
    std::span<std::uint8_t> payload;
    const auto limit = [](std::uint8_t) {
        return wire::kMaxFrame;
    };
    const bool sent = wire::sendFrame(fd, static_cast<std::uint8_t>(wire::Type::Subscribe), {});
    const bool answered = reader.next(type, payload, limit);
    if (const auto reason = answered ? wire::refusalReason(type, payload) : std::nullopt) {
        std::cerr << "kovraid-emu: " << *reason << "\n";
        ::close(fd);
        return 1;
    }
    if (!answered && reader.timedOut()) {
        std::cerr << "kovraid-emu: the machine did not answer within " << describeBound(bound)
                  << "\n";
        ::close(fd);
        return 1;
    }
    if (!sent || !answered || type != 0 || !wire::boundWaits(fd, std::chrono::milliseconds(0))) {
        std::cerr << "kovraid-emu: the machine refused the subscription\n";
        ::close(fd);
        return 1;
    }
    std::cout << "watching" << std::endl;
    while (reader.next(type, payload, limit)) {
        const auto e = decodeServiceEvent(payload);
        if (type != wire::kEventFrame || !e)
            continue;
        switch (e->kind) {
        case ServiceEventKind::Management:
            std::cout << "management PortID=" << e->a << " SubportID=" << e->b
                      << " Option=" << e->c;
            break;
        case ServiceEventKind::Power:
            std::cout << "power " << e->a;
            break;
        case ServiceEventKind::EndSession:
            std::cout << "end-session";
            break;
        case ServiceEventKind::EventLogChanged:
            std::cout << "eventlog " << e->a;
            break;
        }
        std::cout << std::endl;
    }
    ::close(fd);
    return 0;
}

constexpr Verb kVerbs[] = {
    {.name = "restart",
     .words = "restart",
     .help = "restart | suspend | resume | watch",
     .usage = "restart takes no arguments",
     .parse = parseNoArguments,
     .run = runRestart},
    {.name = "suspend",
     .words = "suspend",
     .usage = "suspend takes no arguments",
     .needsServices = true,
     .parse = parseNoArguments,
     .run = runSuspend},
    {.name = "resume",
     .words = "resume",
     .usage = "resume takes no arguments",
     .needsServices = true,
     .parse = parseNoArguments,
     .run = runResume},
    {.name = "ping", .needsServices = true, .run = runPing},
    {.words = "watch",
     .usage = "watch takes no arguments",
     .parse = parseNoArguments,
     .runHere = watchEvents},
};

} // namespace

std::span<const Verb> sessionVerbs() {
    return kVerbs;
}

} // namespace kov::emu
