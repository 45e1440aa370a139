#pragma once
// Progress position, capacity texts and the throttle of the worker's texts.
#include <cstdint>
#include <string>

namespace kov {

// Progress caps of the engines (the bar reaches kProgressRange only on success).
inline constexpr int kCapDuplicate = 980;
inline constexpr int kCapSplit = 980;
inline constexpr int kCapRebuild = 950;
inline constexpr int kCapSynchronize = 960;

// doneSectors * 1000 / totalSectors in floating point, truncated, then capped at `cap`.
// A total of 0 gives 0.
int ProgressPosition(std::uint32_t doneSectors, std::uint32_t totalSectors, int cap);

// Sectors as gigabytes for display: sectors / 2097152.
double SectorsToGigabytes(std::uint32_t sectors);

// `format` holds one "%6.2f" (e.g. "Disk Copy Remaining Capacity = %6.2f GB"), filled with
// the sectors in gigabytes.
std::string FormatGigabytes(const char* format, std::uint32_t sectors);

// "Every N chunks": a counter starts at 0 and is raised before each chunk attempt; when it is
// above N - 1 at the top of the loop, the text is due and the counter restarts.
class TextThrottle {
public:
    explicit TextThrottle(std::uint32_t every) : every_(every) {}
    // At the top of the loop: true when the text is due (the counter is reset).
    bool due() {
        if (count_ + 1 > every_) {
            count_ = 0;
            return true;
        }
        return false;
    }
    // Before each chunk attempt.
    void attempted() { ++count_; }

private:
    std::uint32_t every_;
    std::uint32_t count_ = 0;
};

} // namespace kov
