#pragma once
// What `kovraidctl info` prints: the whole inventory as JSON, or tables of what is present.
#include "library/RaidInventory.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kov::cli {

// Every controller with its counts, 4 port records, 16 disk records and 16 array records (each
// with its 4 member entries), every record with its index. Keys are the record field names;
// numbers stay numbers (unset bytes are 255); a text that was never set is null.
nlohmann::ordered_json inventoryJson(const RaidInventory& inventory);

// Readable tables of the present controllers, ports, disks and arrays.
std::string inventoryText(const RaidInventory& inventory);

// The name the programs show for an array type code ("RAID 1 (Mirror)"); "" for another code.
const char* arrayTypeName(std::uint8_t type);

} // namespace kov::cli
