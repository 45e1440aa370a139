#pragma once
// A listening socket handed over by the service manager (socket activation): the first client
// that connects to it starts the daemon, which then serves the connections already waiting.
// The protocol: LISTEN_PID names this process, LISTEN_FDS counts the descriptors from 3 on.
#include <string>

namespace kov::emu {

struct HandedSocket {
    int fd = -1;       // the descriptor handed over, or -1
    std::string error; // why what was handed over cannot be served; empty otherwise
};

// The socket this process was handed, or fd -1 and no error when it was handed none (no
// LISTEN_PID, or one naming another process: variables inherited from a parent). Exactly
// one descriptor is accepted. The variables are removed either way, so that nothing this
// process starts takes them for its own; the descriptor is made close-on-exec.
HandedSocket takeHandedSocket();

} // namespace kov::emu
