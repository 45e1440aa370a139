/*
 * Keeps the state of a resynchronisation in one registry key: a start flag and up to two source
 * and target pairs of disk positions. Each function opens the key for itself through OpenKey and
 * lets it close on return. Failing to create or delete the key is shown to the user, while a value
 * that cannot be written or read ends the work quietly.
 */
#include "swapwatch/ResyncKey.h"

#include "swapwatch/MonitorTexts.h"

#include <array>

namespace kov::swapwatch {
namespace {

void showOk(MessageBox& boxes, const char* text) {
    boxes.show({text, kMonitorCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
}

// Closes a key on every path.
class OpenKey {
public:
    explicit OpenKey(Registry& registry) : registry_(registry) {}
    ~OpenKey() {
        if (key != kNoRegistryKey)
            registry_.closeKey(key);
    }
    // Two copies would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    RegistryKey key = kNoRegistryKey;

private:
    Registry& registry_;
};

// The order matters: WriteResyncKey pairs these names with its values by index, and ApplyResyncKey
// treats index 2 as the start of the second pair.
constexpr std::array<const char*, 4> kDeviceValues{"SourceDevice 1", "TargetDevice 1",
                                                   "SourceDevice 2", "TargetDevice 2"};

} // namespace

bool CheckResyncKey(Registry& registry, MessageBox& boxes) {
    OpenKey k(registry);
    KeyDisposition disposition = KeyDisposition::OpenedExisting;
    // The check creates the key when it is missing, so it is not a read-only call.
    if (!registry.createKey(kResyncKeyPath, k.key, &disposition)) {
        // Resetting the handle after a failed call keeps the destructor from closing something
        // that was never opened.
        k.key = kNoRegistryKey;
        showOk(boxes, "Can not create/open the registry HKEY_LOCAL_MACHINE/Software/Kov RAID "
                      "Software !! \n");
        return false;
    }
    if (disposition == KeyDisposition::CreatedNew)
        return true;
    RegistryValue value;
    return !registry.queryValue(k.key, "Sync Start", value);
}

bool DeleteResyncKey(Registry& registry, MessageBox& boxes, std::uint8_t& syncPromptAllowed) {
    // Cleared first, so the flag stays 0 even when the key is missing or cannot be deleted.
    syncPromptAllowed = 0;
    {
        // This handle only tests that the key exists, and the block closes it before the key is
        // deleted through its parent. A missing key returns false without a message.
        OpenKey k(registry);
        if (!registry.openKey(kResyncKeyPath, k.key)) {
            k.key = kNoRegistryKey;
            return false;
        }
    }
    OpenKey software(registry);
    if (!registry.openKey("Software", software.key) ||
        !registry.deleteSubKey(software.key, "Kov RAID Software")) {
        showOk(boxes, "Can not clear the registry key HKEY_LOCAL_MACHINE/Software/Kov RAID "
                      "Software !! \n");
        return false;
    }
    return true;
}

bool WriteResyncKey(Registry& registry, MessageBox& boxes, const ResyncKeyValues& values) {
    OpenKey k(registry);
    if (!registry.createKey(kResyncKeyPath, k.key)) {
        k.key = kNoRegistryKey;
        showOk(boxes, "Can not create/open a new registry to HKEY_LOCAL_MACHINE/Software !! \n");
        return false;
    }
    const std::array<std::pair<const char*, std::uint8_t>, 5> table{{
        {"Sync Start", values.syncStart},
        {kDeviceValues[0], values.source1},
        {kDeviceValues[1], values.target1},
        {kDeviceValues[2], values.source2},
        {kDeviceValues[3], values.target2},
    }};
    // Values written before a failure stay in the key. If the third write fails, the start flag
    // and the first source remain.
    for (const auto& [name, value] : table)
        if (!registry.setValue(k.key, name, RegistryValue::dword(value)))
            return false;
    return true;
}

void ApplyResyncKey(Registry& registry, AdapterTable& table) {
    OpenKey k(registry);
    if (!registry.openKey(kResyncKeyPath, k.key)) {
        k.key = kNoRegistryKey;
        return;
    }
    for (const char* name : kDeviceValues) {
        RegistryValue value;
        std::uint32_t position = 0;
        // A missing or non-numeric value ends the reading, but marks already set for earlier names
        // remain.
        if (!registry.queryValue(k.key, name, value) || !value.number(position))
            return;
        // The key is outside input: only the four positions exist.
        if (position < kPositions)
            table.adapters[0].devices[position].onRebuilding = 1;
        // Comparing pointers is enough because name comes from kDeviceValues itself. With no
        // second source there is no second pair, so its target is not read.
        if (name == kDeviceValues[2] && position == kNone)
            return;
    }
}

} // namespace kov::swapwatch
