#pragma once
// The text rules of the inventory: the capacity text, the reduction of runs of spaces, and a
// bounded read of the fixed-size text fields (which may hold no terminator while unset).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kov {

// "%6.2f GB" of sectors × 2^-21, the count taken as unsigned, in a 15-byte buffer.
std::array<char, 15> formatCapacityText(std::uint64_t sectors);

// Walks the first `walk` characters of `source` (which must hold walk + 1 characters) and
// copies each one unless it is a space followed by another space; then terminates `target`,
// which must hold walk + 1 characters. A run of spaces thus keeps its last space, unless the
// character after the walked part is a space too.
void reduceSpaces(const char* source, std::size_t walk, char* target);

// The field's text up to its first NUL, or the whole field when it holds none.
template <std::size_t N> std::string recordText(const std::array<char, N>& field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

} // namespace kov
