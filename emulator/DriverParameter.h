#pragma once
// The driver's reading of its registry value "DriverParameter" (REG_SZ under
// "System\CurrentControlSet\Services\kovraid4\Parameters\Device"): seven sections, each a key
// text ending in '=' followed by four decimal values, one per port 0 to 3, all separated by
// blanks, e.g. "PartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 ... NCQEnable= 1 1 0 0 ".
// The driver reads every section once, in any order; flags are 0 or 1, timers 0 to 60 seconds.
// Anything else (an unknown or repeated key, a missing section or value, another number) makes
// the whole value unreadable: the driver then changes no setting.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kov::emu {

inline constexpr const char* kDriverParameterKey =
    "System\\CurrentControlSet\\Services\\kovraid4\\Parameters\\Device";
inline constexpr const char* kDriverParameterValue = "DriverParameter";

struct DriverPortParameters {
    std::uint8_t NCQEnable = 0;
    std::uint8_t PartialEnable = 0;
    std::uint8_t SlumberEnable = 0;
    std::uint8_t ICCPartialEnable = 0;
    std::uint8_t ICCPartialTimer = 0;
    std::uint8_t ICCSlumberEnable = 0;
    std::uint8_t ICCSlumberTimer = 0;
    friend bool operator==(const DriverPortParameters&, const DriverPortParameters&) = default;
};

using DriverParameters = std::array<DriverPortParameters, 4>;

std::optional<DriverParameters> parseDriverParameter(std::string_view text, std::string& error);

} // namespace kov::emu
