/*
 * Turns a copy's sector counts into a capped progress-bar position and into gigabyte texts for
 * display.
 */
#include "raid/copy/CopyProgress.h"

#include <algorithm>
#include <cstdio>

namespace kov {

int ProgressPosition(std::uint32_t doneSectors, std::uint32_t totalSectors, int cap) {
    if (totalSectors == 0)
        return 0;
    // Multiplying in double avoids the 32-bit overflow that doneSectors * 1000 would hit from
    // 4294968 sectors on.
    const double position = static_cast<double>(doneSectors) * 1000.0 / totalSectors;
    return std::min(static_cast<int>(position), cap);
}

double SectorsToGigabytes(std::uint32_t sectors) {
    return static_cast<double>(sectors) / 2097152.0;
}

std::string FormatGigabytes(const char* format, std::uint32_t sectors) {
    char text[160];
    std::snprintf(text, sizeof text, format, SectorsToGigabytes(sectors));
    return text;
}

} // namespace kov
