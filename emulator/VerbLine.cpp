/*
 * Picks a verb's arguments apart in place: options and flags are erased from the vector as they
 * are found, so a parser takes them first and then reads the rest by position.
 */
#include "emulator/VerbLine.h"

#include "emulator/VerbNumbers.h"

#include <algorithm>

namespace kov::emu {

bool takeOption(VerbArgs& args, const std::string& name, std::string& value) {
    // The bound is i + 1 < size, which also holds for an empty vector. A name that comes last has
    // no value and stays in the arguments, where strayOption() can report it. `value` is untouched
    // on false, so callers can preset a default.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    return false;
}

bool takeFlag(VerbArgs& args, const std::string& name) {
    const auto it = std::ranges::find(args, name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

std::optional<std::string> strayOption(const VerbArgs& args) {
    const auto it =
        std::ranges::find_if(args, [](const std::string& a) { return a.starts_with("--"); });
    return it == args.end() ? std::nullopt : std::optional(*it);
}

bool argNumber(const std::string& text, const std::string& name, std::uint64_t most,
               std::uint64_t& out, std::string& why) {
    const auto v = parseVerbNumber(text, most);
    if (!v) {
        why = verbNumberProblem(name, text, most);
        return false;
    }
    out = *v;
    return true;
}

bool argAddress(const VerbArgs& args, std::size_t from, nlohmann::json& request,
                bool subportRequired, std::string& why) {
    std::uint64_t slot = 0, port = 0, sub = 0;
    if (args.size() < from + (subportRequired ? 3 : 2)) {
        why = subportRequired ? "SLOT PORT SUBPORT are needed" : "SLOT PORT are needed";
        return false;
    }
    if (!argNumber(args[from], "SLOT", 6, slot, why) ||
        !argNumber(args[from + 1], "PORT", 3, port, why))
        return false;
    // "subport" enters the request just when it was typed; addressField() on the daemon's side
    // reads its absence as 0.
    if (args.size() > from + 2) {
        if (!argNumber(args[from + 2], "SUBPORT", 3, sub, why))
            return false;
        request["subport"] = sub;
    }
    request["slot"] = slot;
    request["port"] = port;
    return true;
}

} // namespace kov::emu
