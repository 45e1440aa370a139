/*
 * Stores keys in a flat map from folded path to values, and hands out numbered handles that map
 * back to a path. Callers create or open a key first, pass its handle to the value calls, and
 * close it at the end. Paths and names are folded to lower case on the way in, so lookups compare
 * plain strings.
 */
#pragma once
// A Registry in memory for tests: keys by path, values by name (both case-insensitive), and
// switches that make creating a key or setting a value fail.
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace kov::test {

class MemoryRegistry final : public Registry {
public:
    bool failCreateKey = false;
    bool failSetValue = false;

    bool createKey(std::string_view path, RegistryKey& key,
                   KeyDisposition* disposition = nullptr) override {
        // Cleared first, so a caller never keeps an old handle after a failure.
        key = kNoRegistryKey;
        if (failCreateKey)
            return false;
        const std::string name = fold(path);
        // Must be read before the next line, because operator[] inserts the key when it is absent.
        // For an existing key that line changes nothing and its values survive.
        const bool existed = keys_.count(name) != 0;
        keys_[name];
        if (disposition)
            *disposition = existed ? KeyDisposition::OpenedExisting : KeyDisposition::CreatedNew;
        return open(name, key);
    }
    bool openKey(std::string_view path, RegistryKey& key) override {
        key = kNoRegistryKey;
        const std::string name = fold(path);
        return keys_.count(name) != 0 && open(name, key);
    }
    void closeKey(RegistryKey key) override { open_.erase(key); }
    bool queryValue(RegistryKey key, std::string_view name, RegistryValue& value) override {
        auto values = valuesOf(key);
        if (!values)
            return false;
        const auto it = values->find(fold(name));
        if (it == values->end())
            return false;
        value = it->second;
        return true;
    }
    bool setValue(RegistryKey key, std::string_view name, const RegistryValue& value) override {
        auto values = valuesOf(key);
        if (!values || failSetValue)
            return false;
        (*values)[fold(name)] = value;
        return true;
    }
    bool deleteValue(RegistryKey key, std::string_view name) override {
        auto values = valuesOf(key);
        return values && values->erase(fold(name)) != 0;
    }
    bool deleteSubKey(RegistryKey key, std::string_view name) override {
        const auto it = open_.find(key);
        // Subkeys are ordinary entries whose path extends the parent's: a handle on "software\app"
        // with the name "Log" erases "software\app\log". An unknown handle or a missing subkey
        // gives false.
        return it != open_.end() && keys_.erase(it->second + "\\" + fold(name)) != 0;
    }

    // The stored value, read without a key; nothing when absent.
    std::optional<RegistryValue> value(std::string_view path, std::string_view name) const {
        const auto key = keys_.find(fold(path));
        if (key == keys_.end())
            return std::nullopt;
        const auto it = key->second.find(fold(name));
        if (it == key->second.end())
            return std::nullopt;
        return it->second;
    }
    // Lets a test check that every opened key was closed again.
    std::size_t openKeys() const { return open_.size(); }

private:
    using Values = std::map<std::string, RegistryValue>;

    static std::string fold(std::string_view text) {
        std::string folded(text);
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII bytes.
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return folded;
    }
    // Expects a path that is already folded. Each call issues a new number, so two handles on one
    // path close independently yet share the same values.
    bool open(const std::string& name, RegistryKey& key) {
        key = next_++;
        open_[key] = name;
        return true;
    }
    // Null means the handle is not open, which the value calls report as false.
    Values* valuesOf(RegistryKey key) {
        const auto it = open_.find(key);
        return it == open_.end() ? nullptr : &keys_[it->second];
    }

    std::map<std::string, Values> keys_;
    std::map<RegistryKey, std::string> open_;
    RegistryKey next_ = 1;
};

} // namespace kov::test
