#pragma once
// The machine's registry (HKEY_LOCAL_MACHINE), owned by the daemon and shared by every client:
// keys by backslash path, REG_SZ and REG_DWORD values, names compared case-insensitively and
// kept as first written. Every change is in the file (DIR/registry.json, replaced durably)
// before it is confirmed; the store's lock serialises all clients.
#include "emulator/Machine.h"
#include "platform/Registry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kov::emu {

class RegistryStore {
public:
    // Loads `file`; a missing file is an empty registry with the keys every machine has
    // ("Software" and the driver's service key). nullptr and `error` when the file is unreadable
    // or malformed (it is left as it is).
    static std::unique_ptr<RegistryStore> open(const std::filesystem::path& file,
                                               std::string& error);

    // Creates `path` and its missing parents. `created` tells whether the key was new.
    Result createKey(std::string_view path, bool& created);
    bool keyExists(std::string_view path) const;
    std::optional<RegistryValue> query(std::string_view path, std::string_view name) const;
    // The key must exist. Succeeds only once the value is stored durably.
    Result set(std::string_view path, std::string_view name, const RegistryValue& value);
    Result deleteValue(std::string_view path, std::string_view name);
    // Refuses a key that has subkeys, and the root.
    Result deleteKey(std::string_view path);

    struct Listing {
        std::vector<std::string> subkeys;
        std::vector<std::pair<std::string, RegistryValue>> values;
    };
    std::optional<Listing> list(std::string_view path) const;

    // Makes set() and the other changes fail (tests of the write failure path).
    void failWrites(bool fail);

private:
    struct NamedValue {
        std::string name;
        RegistryValue value;
    };
    struct Key {
        std::string path; // as first created
        std::map<std::string, NamedValue> values;
    };
    explicit RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}
    void addKey(const std::string& path);
    // Writes the whole store; on failure the in-memory state is restored by the caller.
    Result persist();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, Key> keys_; // by lower-case path; the root "" always exists
    bool failWrites_ = false;
};

// Splits and checks a key path: components separated by single backslashes, none empty or
// longer than 255 characters. Returns the canonical path (as given, without outer backslashes)
// or nullopt.
std::optional<std::string> canonicalKeyPath(std::string_view path);

} // namespace kov::emu
