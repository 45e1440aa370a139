#pragma once
// Bounds used by the inventory's operations (private to the library).
#include "library/InventoryRecords.h"

#include <chrono>

namespace kov::inventory {

inline constexpr auto kRetryWait = std::chrono::milliseconds(500);
inline constexpr int kRetryAttempts = 3;

inline bool validPosition(int p, int s) {
    return p >= 0 && p < 4 && s >= 0 && s < 4;
}
inline bool validDisk(int d) {
    return d >= 0 && d < kDisksPerController;
}
inline bool validArray(int a) {
    return a >= 0 && a < kArraysPerController;
}

} // namespace kov::inventory
