/*
 * Measures window-thread stalls with one task in flight at a time, posted from a separate thread.
 */
#include "bench/common/WindowGap.h"

#include "bench/common/WallTime.h"

#include <chrono>

namespace kov::bench {

WindowGapProbe::WindowGapProbe(WindowThread& window) : window_(window) {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            // A true result means the last task still waits, so a stall counts from its first
            // post.
            if (!state_->pending.exchange(true)) {
                // The task holds its own reference to the state, so it may run after the probe is
                // gone.
                window_.post([state = state_, posted = WallClock::now()] {
                    const long long waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                                 WallClock::now() - posted)
                                                 .count();
                    long long seen = state->longestUs.load();
                    while (waited > seen && !state->longestUs.compare_exchange_weak(seen, waited)) {
                    }
                    state->pending.store(false);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

WindowGapProbe::~WindowGapProbe() {
    stop_.store(true);
    thread_.join();
}

} // namespace kov::bench
