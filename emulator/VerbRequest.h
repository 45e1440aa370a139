#pragma once
// The daemon's side of the verbs: fields read from a JSON request, checked, and the replies
// ({"ok": true, ...} or {"ok": false, "error": reason}).
#include "emulator/Machine.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kov::emu {

inline nlohmann::json fail(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}
inline nlohmann::json done() {
    return {{"ok", true}};
}
inline nlohmann::json fromResult(const Result& r) {
    return r ? done() : fail(r.error);
}

// An integer field from lo to hi (signed or not, as JSON writes it).
bool integerField(const nlohmann::json& request, const char* key, std::int64_t& out,
                  std::int64_t lo, std::int64_t hi);
// An unsigned field up to `most`.
bool unsignedField(const nlohmann::json& request, const char* key, std::uint32_t& out,
                   std::uint32_t most);
bool textField(const nlohmann::json& request, const char* key, std::string& out);
// "slot", "port" and, when there, "subport".
bool addressField(const nlohmann::json& request, DiskAddress& at);

} // namespace kov::emu
