#pragma once
// The registry key "Software\Kov RAID Software" that records a resynchronisation set up or
// running, and which positions take part.
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "swapwatch/AdapterTable.h"

#include <cstdint>

namespace kov::swapwatch {

inline constexpr const char* kResyncKeyPath = "Software\\Kov RAID Software";

struct ResyncKeyValues {
    std::uint8_t syncStart = 0;
    std::uint8_t source1 = kNone;
    std::uint8_t target1 = kNone;
    std::uint8_t source2 = kNone;
    std::uint8_t target2 = kNone;
};

// True when the key was newly created or holds no "Sync Start": the start-up prompt may run.
bool CheckResyncKey(Registry& registry, MessageBox& boxes);
// Clears `syncPromptAllowed` and deletes the key with its values.
bool DeleteResyncKey(Registry& registry, MessageBox& boxes, std::uint8_t& syncPromptAllowed);
// Writes the five values in their order; stops silently at the first that fails.
bool WriteResyncKey(Registry& registry, MessageBox& boxes, const ResyncKeyValues& values);
// Marks the positions the key names as on rebuilding, on the first adapter.
void ApplyResyncKey(Registry& registry, AdapterTable& table);

} // namespace kov::swapwatch
