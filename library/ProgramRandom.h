#pragma once
// The program's own pseudo-random generator: a linear congruential one whose draws give bits
// 16..30 of the new state. Disk signatures depend on its exact sequence, so it is not the C
// library's rand().
#include <cstdint>

namespace kov {

class ProgramRandom {
public:
    explicit ProgramRandom(std::uint32_t seed = 1) : state_(seed) {}
    void seed(std::uint32_t value) { state_ = value; }
    // 0 to 32767.
    std::uint16_t next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<std::uint16_t>((state_ >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state_;
};

} // namespace kov
