#pragma once
// A client connection subscribed to the services' pushed events. Events are queued per
// connection and written by the connection's own thread, so a client that stops reading or
// dies holds up nobody: its queue is bounded, and a client that falls that far behind, or
// closes its end, loses its subscription and its connection.
#include "emulator/OsServices.h"

namespace kov::emu {

// Most events one subscriber may have waiting.
inline constexpr std::size_t kMaxPendingEvents = 4096;

// Answers the subscription (status 0) and pushes every event as a kEventFrame until the peer
// closes the connection, falls behind, or the daemon shuts the connection down.
void serveEventStream(OsServices& services, int fd);

} // namespace kov::emu
