#include "emulator/SocketActivation.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kov::emu {

namespace {

constexpr int kFirstHandedFd = 3; // SD_LISTEN_FDS_START

bool parseNumber(const char* text, long& value) {
    if (text == nullptr || *text == '\0')
        return false;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end;
}

} // namespace

HandedSocket takeHandedSocket() {
    long pid = 0, count = 0;
    const bool forUs = parseNumber(std::getenv("LISTEN_PID"), pid) && pid == ::getpid();
    const char* countVar = std::getenv("LISTEN_FDS");
    const std::string countText = countVar ? countVar : "";
    const bool counted = parseNumber(countText.c_str(), count);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!forUs)
        return {};
    if (!counted || count != 1)
        return {-1, "expected one socket from the service manager, LISTEN_FDS is \"" + countText +
                        "\""};
    if (::fcntl(kFirstHandedFd, F_SETFD, FD_CLOEXEC) != 0)
        return {-1, std::string("the socket handed over (descriptor 3) is not open: ") +
                        std::strerror(errno)};
    return {kFirstHandedFd, {}};
}

} // namespace kov::emu
