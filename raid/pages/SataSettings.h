#pragma once
// Per-port SATA settings of an R4 controller: the choices of the two settings dialogs and the
// rules that make the power modes exclude each other, the check of the timer fields, applying
// a setting through the driver, and the registry value the driver reads at its next start.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/driver/KovMessages.h"

#include <optional>
#include <string>
#include <string_view>

namespace kov {

inline constexpr const char* kDriverParameterKey =
    "System\\CurrentControlSet\\Services\\kovraid4\\Parameters\\Device";
inline constexpr const char* kDriverParameterValue = "DriverParameter";
inline constexpr int kTimerMin = 0;
inline constexpr int kTimerMax = 60;

// The dialogs' choices for one port (each 0 or 1, timers in seconds).
struct SataChoices {
    int ncq = 0;
    int hwPartial = 0;
    int hwSlumber = 0;
    int swPartial = 0;
    int swSlumber = 0;
    int partialTimer = 0;
    int slumberTimer = 0;
};

// The radios of SATAFeatureSet, each an Enable or Disable of one mode.
enum class SataRadio {
    NcqEnable,
    NcqDisable,
    HwPartialEnable,
    HwPartialDisable,
    HwSlumberEnable,
    HwSlumberDisable,
    SwPartialEnable,
    SwPartialDisable,
    SwSlumberEnable,
    SwSlumberDisable,
};

// A radio pressed: hardware and software power management exclude each other; a mode turned
// off takes its timer to 0.
void ApplySataRadio(SataChoices& choices, SataRadio radio);

// The choices of a port as the driver reports them.
SataChoices ChoicesOfPort(const PortRecord& port);
PortInfoRecord SettingsOf(const SataChoices& choices);

// A timer field: an integer from 0 to 60; otherwise the standard field-check message
// ("Please enter an integer." / "Please enter an integer between 0 and 60.").
std::optional<std::string> CheckTimerField(std::string_view text, int& value);

// The port labels 1095 and 1096 ("YES"/"NO" and the subport count), "-" without a port. For a
// port without a device: shows "Not any device exists on the port %d" and returns nothing.
struct PortInformation {
    std::string pmAttached = "-";
    std::string subports = "-";
};
std::optional<PortInformation> PortInformationOf(RaidInventory& inventory, int port,
                                                 MsgOwner owner = nullptr);

// The value "DriverParameter": seven sections "Key= " followed by "%d " for ports 0 to 3.
std::string ComposeDriverParameter(const ControllerRecord& c);

// Stores the composed text (with its terminating zero) as REG_SZ under the driver's key,
// creating the key when missing; a failure shows its message. True when stored.
bool WriteDriverParameter(Registry& registry, MessageBox& box, const ControllerRecord& c,
                          MsgOwner owner = nullptr);

// Applies a port's settings on the selected controller: on the driver's refusal "Unknown
// error! Port %d setting change fail."; on success the registry value is rewritten and
// "Port %d : New setting Success." follows whatever the registry gave. True when applied.
bool ApplyPortChange(RaidInventory& inventory, Registry& registry, int port,
                     const SataChoices& choices, MsgOwner owner = nullptr);

} // namespace kov
