#include "library/RecordText.h"

#include <cstdio>

namespace kov {

std::array<char, 15> formatCapacityText(std::uint64_t sectors) {
    std::array<char, 15> text{};
    const double gigabytes = static_cast<double>(sectors) / static_cast<double>(1u << 21);
    std::snprintf(text.data(), text.size(), "%6.2f GB", gigabytes);
    return text;
}

void reduceSpaces(const char* source, std::size_t walk, char* target) {
    std::size_t out = 0;
    for (std::size_t k = 0; k < walk; ++k) {
        if (source[k] == ' ' && source[k + 1] == ' ')
            continue;
        target[out++] = source[k];
    }
    target[out] = '\0';
}

} // namespace kov
