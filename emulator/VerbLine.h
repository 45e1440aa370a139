#pragma once
// The pieces of kovraid-emu's verb command lines: options taken out of the arguments, numbers
// checked (VerbNumbers.h), disk addresses. Whatever a verb leaves is its positional arguments.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kov::emu {

using VerbArgs = std::vector<std::string>;

inline constexpr std::uint64_t kMostLba = INT64_MAX; // what the daemon's requests carry

// Takes "NAME VALUE" out of `args`; false when NAME is not there with a value after it.
bool takeOption(VerbArgs& args, const std::string& name, std::string& value);
// Takes NAME out of `args`; false when it is not there.
bool takeFlag(VerbArgs& args, const std::string& name);
// The first argument left that looks like an option, after a verb took its own.
std::optional<std::string> strayOption(const VerbArgs& args);

// A number argument into `out`; `why` names the argument when it is not a number up to `most`.
bool argNumber(const std::string& text, const std::string& name, std::uint64_t most,
               std::uint64_t& out, std::string& why);

// SLOT PORT [SUBPORT] at args[from...] into the request's "slot", "port" (and "subport", when
// given); `why` names the argument that is missing or not a number.
bool argAddress(const VerbArgs& args, std::size_t from, nlohmann::json& request,
                bool subportRequired, std::string& why);

} // namespace kov::emu
