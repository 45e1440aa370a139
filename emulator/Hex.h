#pragma once
// Bytes as lower-case hexadecimal text, for the JSON of the verbs and stored files.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kov::emu {

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// False (and `out` unspecified) unless `text` is pairs of hexadecimal digits.
inline bool fromHex(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 2 != 0)
        return false;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    out.resize(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

} // namespace kov::emu
