/*
 * Parses each wait bound afresh from its environment variable on every call, and formats a bound
 * as seconds for messages.
 */
#include "platform/MachineWaits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kov {
namespace {

// Seconds from the environment; `fallback` when unset or not a positive number of at most a
// day.
std::chrono::milliseconds boundFrom(const char* variable, std::chrono::milliseconds fallback) {
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // Trailing text, as in "30s", rejects the whole setting; so does "abc", where strtod stops at
    // the start.
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
        return fallback;
    // 0.0001 s rounds to 0 ms; the floor of 1 keeps an accepted setting from becoming a zero wait.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

} // namespace

std::chrono::milliseconds requestBound() {
    return boundFrom(kRequestTimeoutVariable, kDefaultRequestBound);
}

std::chrono::milliseconds reloadBound() {
    return boundFrom(kReloadTimeoutVariable, kDefaultReloadBound);
}

std::string describeBound(std::chrono::milliseconds bound) {
    char text[32];
    const long long ms = bound.count();
    // Whole seconds print as integers; otherwise %g drops trailing zeros, so 1500 gives "1.5 s".
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
    return text;
}

} // namespace kov
