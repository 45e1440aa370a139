#pragma once
// Takes a fuzz input apart front to back. Past the end every read yields zeros (and empty
// spans), so a target never has to check for a short input before it reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kov::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    bool empty() const { return pos_ >= bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    std::uint8_t u8() { return empty() ? 0 : bytes_[pos_++]; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
    std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
    bool flag() { return (u8() & 1) != 0; }

    // Up to `n` bytes: fewer when the input ends first.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        const std::size_t take = std::min(n, remaining());
        const auto out = bytes_.subspan(pos_, take);
        pos_ += take;
        return out;
    }
    // Copies up to out.size() bytes into `out` and returns how many; the rest stays as it was.
    std::size_t fill(std::span<std::uint8_t> out) {
        const auto in = bytes(out.size());
        std::copy(in.begin(), in.end(), out.begin());
        return in.size();
    }
    std::string text(std::size_t n) {
        const auto in = bytes(n);
        return std::string(in.begin(), in.end());
    }
    std::span<const std::uint8_t> rest() { return bytes(remaining()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace kov::fuzz
