#pragma once
// Numbers on kovraid-emu's command line: decimal, or hexadecimal after "0x". No sign, no
// blank, nothing after the digits: "abc", "1x" or "-1" are refused, never read as 0 or as
// part of a number.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kov::emu {

inline std::optional<std::uint64_t> parseVerbNumber(std::string_view text, std::uint64_t most) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || stop != end || value > most)
        return std::nullopt;
    return value;
}

// The usage message for an argument that is not such a number.
inline std::string verbNumberProblem(const std::string& name, const std::string& text,
                                     std::uint64_t most) {
    return name + " must be a number from 0 to " + std::to_string(most) + ", not '" + text + "'";
}

} // namespace kov::emu
