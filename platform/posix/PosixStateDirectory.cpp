#include "platform/StateDirectory.h"

#include <cstdlib>

namespace kov {

std::filesystem::path userStateDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local" / "state";
}

} // namespace kov
