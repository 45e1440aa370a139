/*
 * Holds a tree of keys with typed values in memory and mirrors it to one JSON file. The tree is
 * flat: an ordered map keyed by the lower-cased full path, with the root under the empty string,
 * so parent and child are related only by the backslashes in their ids. Opening loads and checks
 * the whole file. After that each change takes the mutex, edits the map and rewrites the entire
 * file, and puts the earlier state back when the write reports failure. Lookups take the same
 * mutex and hand out copies.
 */
#include "emulator/RegistryStore.h"

#include "emulator/Hex.h"
#include "platform/DurableFiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kov::emu {
namespace {

using nlohmann::json;

// This limits one component between backslashes, in bytes; the full path has no limit of its own
// here.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr std::size_t kMaxValueData = 1u << 20;

// Folds ASCII letters only, so names that differ in the case of other letters stay distinct. The
// length never changes, which lets list() cut a key's original spelling at an offset measured on
// its lower-cased id.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

// "A\B\C" gives "A\B", and "A" gives the empty string, which ends the climb in addKey().
std::string parentOf(const std::string& path) {
    const auto cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A Dword holds exactly four bytes, a String up to 1 MiB, and other types are refused. Both open()
// and set() check with this, so a value that set() accepts passes again on loading.
bool validValue(const RegistryValue& v) {
    if (v.type == RegistryType::Dword)
        return v.data.size() == 4;
    return v.type == RegistryType::String && v.data.size() <= kMaxValueData;
}

} // namespace

// Outer backslashes are dropped and the spelling is kept: "\A\B\" becomes "A\B". An empty
// component inside, as in "A\\B", is refused. An empty result is valid and names the root.
std::optional<std::string> canonicalKeyPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    // After the last component, start is one past the size, which ends the loop; for "A\B" it goes
    // 0, 2, 4.
    while (start <= path.size() && !path.empty()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end == start || end - start > kMaxKeyName)
            return std::nullopt;
        start = end + 1;
    }
    return std::string(path);
}

// Without a file the store starts with two default keys in memory, and nothing is written until
// the first change. One bad entry rejects the whole file: the partly filled store is dropped and
// the file is not touched.
std::unique_ptr<RegistryStore> RegistryStore::open(const std::filesystem::path& file,
                                                   std::string& error) {
    auto store = std::unique_ptr<RegistryStore>(new RegistryStore(file));
    // The root has to be inserted here because addKey() stops before the empty path.
    store->keys_[""] = Key{};
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        store->addKey("Software");
        store->addKey("System\\CurrentControlSet\\Services\\kovraid4");
        return store;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        error = "cannot read the registry " + file.string();
        return nullptr;
    }
    // With exceptions turned off, text that is not JSON yields a discarded value, which fails the
    // is_object() test below.
    const json root = json::parse(text.str(), nullptr, false);
    const auto bad = [&](const std::string& why) {
        error = "the registry " + file.string() + " is damaged (" + why +
                "); it was left as it is: repair or remove it";
        return nullptr;
    };
    if (!root.is_object() || !root.contains("keys") || !root["keys"].is_array())
        return bad("no list of keys");
    for (const json& k : root["keys"]) {
        if (!k.is_object() || !k.contains("path") || !k["path"].is_string())
            return bad("a key without a path");
        const auto path = canonicalKeyPath(k["path"].get<std::string>());
        if (!path)
            return bad("a key path that is not valid");
        // Missing ancestors are added too, so the file may list keys in any order. A path listed
        // twice adds its values to the same key.
        store->addKey(*path);
        Key& key = store->keys_[lower(*path)];
        if (!k.contains("values"))
            continue;
        if (!k["values"].is_array())
            return bad("values of " + *path + " are not a list");
        for (const json& v : k["values"]) {
            RegistryValue value;
            if (!v.is_object() || !v.contains("name") || !v["name"].is_string() ||
                !v.contains("type") || !v["type"].is_number_unsigned() || !v.contains("data") ||
                !v["data"].is_string() || !fromHex(v["data"].get<std::string>(), value.data))
                return bad("a value of " + *path + " is incomplete");
            const auto type = v["type"].get<std::uint64_t>();
            if (type > 0xFFFFFFFF) // would pass for another type once cut to 32 bits
                return bad("a value of " + *path + " has a type that is not a 32-bit number");
            value.type = static_cast<RegistryType>(type);
            const std::string name = v["name"];
            if (!validValue(value) || name.size() > kMaxValueName)
                return bad("value \"" + name + "\" of " + *path + " is not valid");
            // Names are compared without case: a second spelling would silently replace the
            // first.
            if (!key.values.try_emplace(lower(name), NamedValue{name, value}).second)
                return bad("value \"" + name + "\" of " + *path + " is there twice");
        }
    }
    return store;
}

// Climbs from the key towards the root and stops at the first one present, because a present key
// has all its ancestors. With "Software" there, "Software\A\B" adds itself and "Software\A". Keys
// already present keep their spelling.
void RegistryStore::addKey(const std::string& path) {
    for (std::string p = path; !p.empty(); p = parentOf(p)) {
        auto [it, inserted] = keys_.try_emplace(lower(p));
        if (!inserted)
            break;
        it->second.path = p;
    }
}

// The caller holds mutex_ and must undo its change to the map when this fails.
Result RegistryStore::persist() {
    if (failWrites_)
        return Result::failure("the registry cannot be written (injected fault)");
    json keys = json::array();
    for (const auto& [id, key] : keys_) {
        if (id.empty() && key.values.empty())
            continue; // the root is always there; only its values need the file
        json values = json::array();
        for (const auto& [vid, v] : key.values)
            values.push_back({{"name", v.name},
                              {"type", static_cast<std::uint32_t>(v.value.type)},
                              {"data", toHex(v.value.data)}});
        keys.push_back({{"path", key.path}, {"values", values}});
    }
    const std::string text = json{{"keys", keys}}.dump(1) + "\n";
    std::string reason;
    if (!replaceFileDurably(file_, text, reason))
        return Result::failure("cannot store " + file_.string() + ": " + reason);
    return Result::success();
}

// An existing key is a success without a write. `created` is set before the write, so it is
// meaningful only when the result is a success.
Result RegistryStore::createKey(std::string_view path, bool& created) {
    const auto p = canonicalKeyPath(path);
    if (!p)
        return Result::failure("not a valid key path");
    std::lock_guard lock(mutex_);
    created = !keys_.contains(lower(*p));
    if (!created)
        return Result::success();
    // One call may add several ancestors, so the whole map is copied for the way back.
    const auto before = keys_;
    addKey(*p);
    if (Result r = persist(); !r) {
        keys_ = before;
        return r;
    }
    return Result::success();
}

bool RegistryStore::keyExists(std::string_view path) const {
    const auto p = canonicalKeyPath(path);
    std::lock_guard lock(mutex_);
    return p && keys_.contains(lower(*p));
}

// An invalid path, a missing key and a missing value all give the same empty answer.
std::optional<RegistryValue> RegistryStore::query(std::string_view path,
                                                  std::string_view name) const {
    const auto p = canonicalKeyPath(path);
    if (!p)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto k = keys_.find(lower(*p));
    if (k == keys_.end())
        return std::nullopt;
    const auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end())
        return std::nullopt;
    return v->second.value;
}

// The key must already exist; unlike createKey(), this adds none.
Result RegistryStore::set(std::string_view path, std::string_view name,
                          const RegistryValue& value) {
    const auto p = canonicalKeyPath(path);
    if (!p)
        return Result::failure("not a valid key path");
    if (!validValue(value) || name.size() > kMaxValueName)
        return Result::failure("not a valid value");
    std::lock_guard lock(mutex_);
    const auto k = keys_.find(lower(*p));
    if (k == keys_.end())
        return Result::failure("no key " + *p);
    auto& values = k->second.values;
    const std::string id = lower(name);
    const auto old = values.find(id);
    // A copy, since the assignment below overwrites the entry; empty means that undoing has to
    // erase the new one.
    const std::optional<NamedValue> before =
        old == values.end() ? std::nullopt : std::optional(old->second);
    // A value keeps the spelling of its name from its first write, as on the platform.
    values[id] = {before ? before->name : std::string(name), value};
    if (Result r = persist(); !r) {
        if (before)
            values[id] = *before;
        else
            values.erase(id);
        return r;
    }
    return Result::success();
}

Result RegistryStore::deleteValue(std::string_view path, std::string_view name) {
    const auto p = canonicalKeyPath(path);
    if (!p)
        return Result::failure("not a valid key path");
    std::lock_guard lock(mutex_);
    const auto k = keys_.find(lower(*p));
    if (k == keys_.end())
        return Result::failure("no key " + *p);
    const auto v = k->second.values.find(lower(name));
    if (v == k->second.values.end())
        return Result::failure("no value \"" + std::string(name) + "\" in " + *p);
    // Copied before the erase, which invalidates the iterator.
    const NamedValue before = v->second;
    k->second.values.erase(v);
    if (Result r = persist(); !r) {
        k->second.values[lower(name)] = before;
        return r;
    }
    return Result::success();
}

// Deletes the key together with its values. Refusing the root and keys with subkeys keeps the rule
// addKey() relies on, that no key lacks its parent.
Result RegistryStore::deleteKey(std::string_view path) {
    const auto p = canonicalKeyPath(path);
    if (!p || p->empty())
        return Result::failure("not a key that can be deleted");
    std::lock_guard lock(mutex_);
    const std::string id = lower(*p);
    const auto k = keys_.find(id);
    if (k == keys_.end())
        return Result::failure("no key " + *p);
    // The entry right after the key need not be its child: "a b" sorts between "a" and "a\x".
    // Searching from "a\" skips such siblings, and the prefix test rejects a later one such as
    // "ab".
    const auto child = keys_.lower_bound(id + "\\");
    if (child != keys_.end() && child->first.starts_with(id + "\\"))
        return Result::failure(*p + " has subkeys");
    const Key before = k->second;
    keys_.erase(k);
    if (Result r = persist(); !r) {
        keys_[id] = before;
        return r;
    }
    return Result::success();
}

std::optional<RegistryStore::Listing> RegistryStore::list(std::string_view path) const {
    const auto p = canonicalKeyPath(path);
    if (!p)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const std::string id = lower(*p);
    const auto k = keys_.find(id);
    if (k == keys_.end())
        return std::nullopt;
    Listing out;
    // The root has an empty prefix, so its scan covers the whole map, its own entry included.
    const std::string prefix = id.empty() ? std::string() : id + "\\";
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);
         ++it)
        if (!it->first.empty() && it->first.find('\\', prefix.size()) == std::string::npos)
            out.subkeys.push_back(it->second.path.substr(prefix.size()));
    for (const auto& [vid, v] : k->second.values)
        out.values.emplace_back(v.name, v.value);
    return out;
}

// Stays in force until called with false. Changes then fail in persist() before the file is
// touched, and their callers roll back.
void RegistryStore::failWrites(bool fail) {
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

} // namespace kov::emu
