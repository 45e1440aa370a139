#pragma once
// How long the programs wait on the machine before they report it gone. Each bound is a
// setting of its own: an environment variable in seconds (fractions allowed), read when it is
// asked for, else its default. Both are generous, so that a loaded machine is never taken for
// a lost one.
#include <chrono>
#include <string>

namespace kov {

// One request to the machine, from its sending to its answer: KOVRAID_REQUEST_TIMEOUT, 30 s by
// default. A driver request takes micro- to milliseconds, but on a loaded machine an fsync
// behind the kernel's writeback can hold one for seconds. A request left unanswered past the
// bound ends the connection: every later request fails at once, so a stopped machine holds a
// program up for one bound, not one per request.
inline constexpr const char* kRequestTimeoutVariable = "KOVRAID_REQUEST_TIMEOUT";
inline constexpr std::chrono::milliseconds kDefaultRequestBound{30000};
std::chrono::milliseconds requestBound();

// The driver's re-read of the configuration sectors after a change, during which the
// controller cannot be opened: KOVRAID_RELOAD_TIMEOUT, 120 s by default. The emulated driver
// takes its machine's refreshMs (1.5 s by default); the reload is retried once a second until
// the bound.
inline constexpr const char* kReloadTimeoutVariable = "KOVRAID_RELOAD_TIMEOUT";
inline constexpr std::chrono::milliseconds kDefaultReloadBound{120000};
std::chrono::milliseconds reloadBound();

// "30 s", "0.25 s": a bound as the messages give it.
std::string describeBound(std::chrono::milliseconds bound);

} // namespace kov
