#pragma once
#include "platform/System.h"

namespace kov {

// The real clock: wall time and real sleeps.
class SystemClock final : public Clock {
public:
    std::uint32_t nowSeconds() override;
    void sleepFor(std::chrono::milliseconds duration) override;
};

} // namespace kov
