/*
 * Answers Clock from the standard library: whole seconds since the system_clock epoch, and sleeps
 * that block the calling thread.
 */
#include "platform/SystemClock.h"

#include <thread>

namespace kov {

std::uint32_t SystemClock::nowSeconds() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

} // namespace kov
