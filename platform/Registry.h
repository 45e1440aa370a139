#pragma once
// The registry under HKEY_LOCAL_MACHINE, with the operations the programs use: keys opened or
// created by path, REG_SZ and REG_DWORD values, deletion of values and subkeys. Paths use
// backslashes ("Software\Kov RAID Software"); key and value names compare case-insensitively,
// as on the platform. One implementation per platform; the emulated one keeps the store in the
// machine directory, owned by the daemon.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kov {

using RegistryKey = std::uint32_t;
inline constexpr RegistryKey kNoRegistryKey = 0;

enum class RegistryType : std::uint32_t { String = 1, Dword = 4 }; // REG_SZ, REG_DWORD

struct RegistryValue {
    RegistryType type = RegistryType::String;
    // As stored: a REG_SZ carries its terminating zero (size = characters + 1), a REG_DWORD
    // four little-endian bytes.
    std::vector<std::uint8_t> data;

    static RegistryValue string(std::string_view text) {
        RegistryValue value{RegistryType::String, {text.begin(), text.end()}};
        value.data.push_back(0);
        return value;
    }
    static RegistryValue dword(std::uint32_t number) {
        return {RegistryType::Dword,
                {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                 static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
    }
    // The text of a REG_SZ up to its first zero; empty for any other type.
    std::string text() const {
        if (type != RegistryType::String)
            return {};
        std::string s(data.begin(), data.end());
        return s.substr(0, s.find('\0'));
    }
    // The number of a REG_DWORD of exactly four bytes; false otherwise.
    bool number(std::uint32_t& value) const {
        if (type != RegistryType::Dword || data.size() != 4)
            return false;
        value = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
        return true;
    }
};

enum class KeyDisposition { CreatedNew, OpenedExisting };

class Registry {
public:
    virtual ~Registry() = default;

    // Opens `path`, creating it and any missing parent (non-volatile) when absent.
    // `disposition`, when given, tells which happened. False on failure; `key` is then unset.
    virtual bool createKey(std::string_view path, RegistryKey& key,
                           KeyDisposition* disposition = nullptr) = 0;
    // Opens an existing key; false when it does not exist or cannot be opened.
    virtual bool openKey(std::string_view path, RegistryKey& key) = 0;
    virtual void closeKey(RegistryKey key) = 0;

    // False when the value does not exist (or the key is not open).
    virtual bool queryValue(RegistryKey key, std::string_view name, RegistryValue& value) = 0;
    // True only once the value is stored durably.
    virtual bool setValue(RegistryKey key, std::string_view name, const RegistryValue& value) = 0;
    virtual bool deleteValue(RegistryKey key, std::string_view name) = 0;
    // Deletes the subkey `name` of `key` with its values; a subkey that has subkeys of its
    // own is refused, as on the platform.
    virtual bool deleteSubKey(RegistryKey key, std::string_view name) = 0;
};

} // namespace kov
