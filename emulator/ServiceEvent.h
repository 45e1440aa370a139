#pragma once
// What the machine's services push to the programs that listen: management events, power
// broadcasts, the end of the session, and changes of the event log. On the socket an event
// travels as one frame (status 0) of 13 bytes: u8 kind, then three u32 little-endian values.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kov::emu {

enum class ServiceEventKind : std::uint8_t {
    Management = 1,      // a = PortID, b = SubportID, c = Option
    Power = 2,           // a = the broadcast code
    EndSession = 3,      // the machine restarts
    EventLogChanged = 4, // a = the number of the record written (0 after a clear)
};

struct ServiceEvent {
    ServiceEventKind kind = ServiceEventKind::Management;
    std::uint32_t a = 0, b = 0, c = 0;
    friend bool operator==(const ServiceEvent&, const ServiceEvent&) = default;
};

inline constexpr std::size_t kServiceEventSize = 13;

inline std::array<std::uint8_t, kServiceEventSize> encodeServiceEvent(const ServiceEvent& e) {
    std::array<std::uint8_t, kServiceEventSize> out{};
    out[0] = static_cast<std::uint8_t>(e.kind);
    const std::uint32_t values[3] = {e.a, e.b, e.c};
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(1 + 4 * v + i)] =
                static_cast<std::uint8_t>(values[v] >> (8 * i));
    return out;
}

inline std::optional<ServiceEvent> decodeServiceEvent(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kServiceEventSize || bytes[0] < 1 || bytes[0] > 4)
        return std::nullopt;
    std::uint32_t values[3] = {};
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i)
            values[v] |= std::uint32_t{bytes[static_cast<std::size_t>(1 + 4 * v + i)]} << (8 * i);
    return ServiceEvent{static_cast<ServiceEventKind>(bytes[0]), values[0], values[1], values[2]};
}

// Receives the pushed events in the daemon (or in-process). deliver() must not block: it is
// called with the services' lock held, on the thread that raised the event.
class ServiceSubscriber {
public:
    virtual ~ServiceSubscriber() = default;
    virtual void deliver(const ServiceEvent& event) = 0;
};

} // namespace kov::emu
