#pragma once
// Registry on the emulated machine: the daemon (or the in-process machine) holds the store;
// a key handle here names its path.
#include "platform/Registry.h"
#include "platform/emulated/ServiceClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kov {

class EmulatedRegistry final : public Registry {
public:
    explicit EmulatedRegistry(std::shared_ptr<ServiceClient> client);

    bool createKey(std::string_view path, RegistryKey& key,
                   KeyDisposition* disposition = nullptr) override;
    bool openKey(std::string_view path, RegistryKey& key) override;
    void closeKey(RegistryKey key) override;
    bool queryValue(RegistryKey key, std::string_view name, RegistryValue& value) override;
    bool setValue(RegistryKey key, std::string_view name, const RegistryValue& value) override;
    bool deleteValue(RegistryKey key, std::string_view name) override;
    bool deleteSubKey(RegistryKey key, std::string_view name) override;

private:
    RegistryKey remember(std::string path);
    bool pathOf(RegistryKey key, std::string& path);

    std::shared_ptr<ServiceClient> client_;
    std::mutex mutex_;
    std::map<RegistryKey, std::string> keys_;
    RegistryKey next_ = 1;
};

} // namespace kov
