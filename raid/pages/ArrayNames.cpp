/*
 * Turns array type codes and set ids into the names shown on the pages and stored on disk. Type
 * codes index fixed tables, and the low four bits of the set id give the printed number.
 */
#include "raid/pages/ArrayNames.h"

#include <array>
#include <cstdio>

namespace kov {
namespace {

// Codes start at 1, so type 2 reads entry 1. Any other code gives an empty string rather than
// null, which lets callers test the first character.
const char* pick(std::uint32_t type, const std::array<const char*, 5>& names) {
    return type >= 1 && type <= 5 ? names[type - 1] : "";
}

std::string withSetNumber(const char* format, std::uint8_t setId) {
    // Set id 0x12 prints as 2, because the mask drops the upper four bits.
    char text[64];
    std::snprintf(text, sizeof text, format, setId & 0xF);
    return text;
}

} // namespace

const char* ArrayTypeDisplayName(std::uint32_t type) {
    return pick(
        type, {"JBOD", "RAID 0 (Stripe)", "RAID 1 (Mirror)", "RAID 0+1 (Stripe-Mirror)", "RAID 5"});
}

std::string CreatePageArrayName(std::uint32_t type, std::uint8_t setId) {
    const char* format = pick(type, {"KovJBOD _ Set %d", "KovRaid0 _ Set %d", "KovRaid1 _ Set %d",
                                     "KovRaid0+1 _ Set %d", "KovRaid5 _ Set %d"});
    return *format ? withSetNumber(format, setId) : std::string();
}

std::string StoredArrayName(std::uint32_t type, std::uint8_t setId) {
    const char* prefix = pick(
        type, {"KovJBOD_SET", "KovRAID0_SET", "KovRAID1_SET", "KovRAID0+1_SET", "KovRAID5_SET"});
    return *prefix ? std::string(prefix) + std::to_string(setId & 0xF) : std::string();
}

std::string DegradedArrayName(std::uint8_t setId) {
    return withSetNumber("KovRaid0_SET%d", setId);
}

} // namespace kov
