#pragma once
// A hot-plug event as the main window keeps it: written by the sink on a thread of the
// management service, read by the window thread when the notification arrives. Each field is
// atomic on its own; a newer event simply overwrites an older one not yet handled.
#include <atomic>
#include <cstdint>

namespace kov {

inline constexpr std::int32_t kDiskPlugIn = 12;
inline constexpr std::int32_t kDiskPlugOut = 13;
inline constexpr std::int32_t kDiskPlugInUnstable = 14;
// eventOption when the event could not be read.
inline constexpr std::int32_t kDiskEventUnreadable = 0;

struct DiskEventFields {
    std::atomic<std::int32_t> eventOption{0};
    std::atomic<std::uint8_t> eventPort{0};
    std::atomic<std::uint8_t> eventSubport{0};
};

// The three fields read at once by the window thread.
struct DiskEvent {
    std::int32_t option = 0;
    std::uint8_t port = 0;
    std::uint8_t subport = 0;
};

inline DiskEvent ReadDiskEvent(const DiskEventFields& fields) {
    return {fields.eventOption.load(), fields.eventPort.load(), fields.eventSubport.load()};
}

} // namespace kov
