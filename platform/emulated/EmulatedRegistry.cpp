/*
 * Forwards registry operations to the machine as JSON verbs, while the handles exist on this side
 * alone. createKey and openKey ask the machine first and then store the path under a new number;
 * later calls look the path up and send it with their verb. Value data travels as hex text. mutex_
 * guards just the handle table and is not held during a round trip.
 */
#include "platform/emulated/EmulatedRegistry.h"

#include "emulator/Hex.h"

namespace kov {

using nlohmann::json;

EmulatedRegistry::EmulatedRegistry(std::shared_ptr<ServiceClient> client)
    : client_(std::move(client)) {}

// Numbers count up from 1 and are not handed back by closeKey, so a stale handle fails in pathOf
// instead of reaching another key's path. Opening one path twice gives two independent handles.
RegistryKey EmulatedRegistry::remember(std::string path) {
    std::lock_guard lock(mutex_);
    const RegistryKey key = next_++;
    keys_.emplace(key, std::move(path));
    return key;
}

bool EmulatedRegistry::pathOf(RegistryKey key, std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = keys_.find(key);
    if (it == keys_.end())
        return false;
    path = it->second;
    return true;
}

bool EmulatedRegistry::createKey(std::string_view path, RegistryKey& key,
                                 KeyDisposition* disposition) {
    // Cleared before the request, so a failure leaves no old handle behind.
    key = kNoRegistryKey;
    const auto reply = client_->callOk({{"verb", "registry-create"}, {"path", path}});
    if (!reply)
        return false;
    if (disposition)
        *disposition = reply->value("created", false) ? KeyDisposition::CreatedNew
                                                      : KeyDisposition::OpenedExisting;
    key = remember(std::string(path));
    return true;
}

bool EmulatedRegistry::openKey(std::string_view path, RegistryKey& key) {
    key = kNoRegistryKey;
    if (!client_->callOk({{"verb", "registry-open"}, {"path", path}}))
        return false;
    key = remember(std::string(path));
    return true;
}

// Closing is local: the path is forgotten and no verb is sent. An unknown handle is ignored.
void EmulatedRegistry::closeKey(RegistryKey key) {
    std::lock_guard lock(mutex_);
    keys_.erase(key);
}

bool EmulatedRegistry::queryValue(RegistryKey key, std::string_view name, RegistryValue& value) {
    std::string path;
    if (!pathOf(key, path))
        return false;
    const auto reply = client_->callOk({{"verb", "registry-get"}, {"path", path}, {"name", name}});
    RegistryValue v;
    // The reply is checked in full before value is touched: a missing field, a wrong JSON type, a
    // negative type number or bad hex fails the query and leaves value unchanged.
    if (!reply || !reply->contains("type") || !(*reply)["type"].is_number_unsigned() ||
        !reply->contains("data") || !(*reply)["data"].is_string() ||
        !emu::fromHex((*reply)["data"].get<std::string>(), v.data))
        return false;
    v.type = static_cast<RegistryType>((*reply)["type"].get<std::uint32_t>());
    value = std::move(v);
    return true;
}

bool EmulatedRegistry::setValue(RegistryKey key, std::string_view name,
                                const RegistryValue& value) {
    std::string path;
    return pathOf(key, path) && client_->callOk({{"verb", "registry-set"},
                                                 {"path", path},
                                                 {"name", name},
                                                 {"type", static_cast<std::uint32_t>(value.type)},
                                                 {"data", emu::toHex(value.data)}});
}

bool EmulatedRegistry::deleteValue(RegistryKey key, std::string_view name) {
    std::string path;
    return pathOf(key, path) &&
           client_->callOk({{"verb", "registry-delete-value"}, {"path", path}, {"name", name}});
}

bool EmulatedRegistry::deleteSubKey(RegistryKey key, std::string_view name) {
    std::string path;
    // With an empty name the path would merely gain a trailing backslash and name no subkey.
    if (!pathOf(key, path) || name.empty())
        return false;
    return client_
        ->callOk({{"verb", "registry-delete-key"}, {"path", path + "\\" + std::string(name)}})
        .has_value();
}

} // namespace kov
