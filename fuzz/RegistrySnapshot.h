#pragma once
// Everything a registry store holds, key by key, to compare two stores.
#include "emulator/RegistryStore.h"

#include <string>
#include <tuple>
#include <vector>

namespace kov::fuzz {

struct RegistryKeySnapshot {
    std::string path;
    std::vector<std::string> subkeys;
    std::vector<std::tuple<std::string, RegistryType, std::vector<std::uint8_t>>> values;
    friend bool operator==(const RegistryKeySnapshot&, const RegistryKeySnapshot&) = default;
};

// Every key from the root down (a stack, not recursion: a path may have many components).
inline std::vector<RegistryKeySnapshot> snapshot(const emu::RegistryStore& store) {
    std::vector<RegistryKeySnapshot> keys;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string path = pending.back();
        pending.pop_back();
        const auto listing = store.list(path);
        if (!listing)
            continue;
        RegistryKeySnapshot key{path, listing->subkeys, {}};
        for (const auto& [name, value] : listing->values)
            key.values.emplace_back(name, value.type, value.data);
        for (const std::string& sub : listing->subkeys)
            pending.push_back(path.empty() ? sub : path + "\\" + sub);
        keys.push_back(std::move(key));
    }
    return keys;
}

} // namespace kov::fuzz
