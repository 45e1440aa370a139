/*
 * Reads single fields from a request and answers false, without throwing, when one is missing, of
 * the wrong type or out of range.
 */
#include "emulator/VerbRequest.h"

namespace kov::emu {

using nlohmann::json;

bool integerField(const json& request, const char* key, std::int64_t& out, std::int64_t lo,
                  std::int64_t hi) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_number_integer())
        return false;
    // `out` is written before the range check, so it may hold a refused value after false.
    out = it->get<std::int64_t>();
    return out >= lo && out <= hi;
}

bool unsignedField(const json& request, const char* key, std::uint32_t& out, std::uint32_t most) {
    const auto it = request.find(key);
    // The limit is compared in 64 bits before narrowing; otherwise 4294967296 would pass as 0.
    if (it == request.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > most)
        return false;
    out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    return true;
}

bool textField(const json& request, const char* key, std::string& out) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

bool addressField(const json& request, DiskAddress& at) {
    std::int64_t slot = 0, port = 0, subport = 0;
    if (!integerField(request, "slot", slot, 0, 6) || !integerField(request, "port", port, 0, 3))
        return false;
    // A missing subport means 0, but one that is present and wrong refuses the address. `at` is
    // assigned just when every part is good.
    if (request.contains("subport") && !integerField(request, "subport", subport, 0, 3))
        return false;
    at = {static_cast<int>(slot), static_cast<int>(port), static_cast<int>(subport)};
    return true;
}

} // namespace kov::emu
