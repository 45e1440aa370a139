#pragma once
// Names of array types and of new arrays, as the pages show them and the sectors store them.
#include <cstdint>
#include <string>

namespace kov {

// "JBOD", "RAID 0 (Stripe)", ... for type codes 1 to 5; "" for any other code.
const char* ArrayTypeDisplayName(std::uint32_t type);

// The name the create page shows for a new array: "KovRaid0 _ Set 2".
std::string CreatePageArrayName(std::uint32_t type, std::uint8_t setId);

// The name creation stores in the members' sectors: "KovRAID0_SET2" (set number from setId).
std::string StoredArrayName(std::uint32_t type, std::uint8_t setId);

// The name degrading stores for each new RAID 0: "KovRaid0_SET1".
std::string DegradedArrayName(std::uint8_t setId);

} // namespace kov
