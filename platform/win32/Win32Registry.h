#pragma once
// Registry on Windows: the Reg*W calls under HKEY_LOCAL_MACHINE. Names and REG_SZ texts are
// UTF-8 here and UTF-16 in the registry, as the driver reads them. A REG_SZ is given and
// returned with its one terminating zero byte (RegistryValue), stored with its UTF-16 zero.
#include "platform/Registry.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace kov::win32 {

class Win32Registry final : public Registry {
public:
    ~Win32Registry() override;

    bool createKey(std::string_view path, RegistryKey& key,
                   KeyDisposition* disposition = nullptr) override;
    bool openKey(std::string_view path, RegistryKey& key) override;
    void closeKey(RegistryKey key) override;
    bool queryValue(RegistryKey key, std::string_view name, RegistryValue& value) override;
    bool setValue(RegistryKey key, std::string_view name, const RegistryValue& value) override;
    bool deleteValue(RegistryKey key, std::string_view name) override;
    bool deleteSubKey(RegistryKey key, std::string_view name) override;

private:
    // The interface's small key numbers stand for the HKEYs (pointers on 64-bit Windows).
    RegistryKey remember(void* hkey);
    void* lookUp(RegistryKey key);

    std::mutex mutex_;
    std::map<RegistryKey, void*> keys_;
    RegistryKey next_ = 1;
};

} // namespace kov::win32
