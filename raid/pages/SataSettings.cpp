/*
 * Translates the SATA settings of a port between three forms: the bytes of the port record, the
 * choices a dialog edits, and the record sent to the driver. A change starts with the choices read
 * from the port, is altered by radios and checked timer texts, and goes to the driver; only when
 * the driver accepts it is the registry text rewritten, from the port records of the whole
 * controller.
 */
#include "raid/pages/SataSettings.h"

#include "library/DriverMessages.h"

#include <charconv>
#include <cstdio>

namespace kov {
namespace {

void showPlain(MessageBox& box, const std::string& text, MsgOwner owner) {
    box.show({text, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner});
}

// The pattern must hold exactly one %d; a text longer than 95 characters would be cut.
std::string numbered(const char* pattern, int number) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, number);
    return text;
}

void hardwareOn(SataChoices& c) {
    c.swPartial = 0;
    c.swSlumber = 0;
    c.partialTimer = 0;
    c.slumberTimer = 0;
}

// A byte of 0xFF reads as 0, so it means off for a mode and zero for a timer; other values pass
// unchanged.
std::uint8_t flag(std::uint8_t v) {
    return v == 0xFF ? 0 : v;
}

} // namespace

// Enabling a hardware mode turns off the other hardware mode and both software modes with their
// timers. Enabling a software mode clears both hardware modes but leaves the other software mode
// alone, so the two software modes can be on together. Disabling a mode never turns another one
// on.
void ApplySataRadio(SataChoices& c, SataRadio radio) {
    switch (radio) {
    case SataRadio::NcqEnable:
        c.ncq = 1;
        break;
    case SataRadio::NcqDisable:
        c.ncq = 0;
        break;
    case SataRadio::HwPartialEnable:
        c.hwPartial = 1;
        c.hwSlumber = 0;
        hardwareOn(c);
        break;
    case SataRadio::HwSlumberEnable:
        c.hwSlumber = 1;
        c.hwPartial = 0;
        hardwareOn(c);
        break;
    case SataRadio::HwPartialDisable:
        c.hwPartial = 0;
        break;
    case SataRadio::HwSlumberDisable:
        c.hwSlumber = 0;
        break;
    case SataRadio::SwPartialEnable:
        c.swPartial = 1;
        c.hwPartial = 0;
        c.hwSlumber = 0;
        break;
    case SataRadio::SwSlumberEnable:
        c.swSlumber = 1;
        c.hwPartial = 0;
        c.hwSlumber = 0;
        break;
    case SataRadio::SwPartialDisable:
        c.swPartial = 0;
        c.partialTimer = 0;
        break;
    case SataRadio::SwSlumberDisable:
        c.swSlumber = 0;
        c.slumberTimer = 0;
        break;
    }
}

// Each nonzero enable byte except 0xFF becomes 1. A timer is kept only while its software mode is
// on, which matches what the Disable radios do: mode 0 with a stored timer of 20 gives timer 0.
SataChoices ChoicesOfPort(const PortRecord& p) {
    SataChoices c;
    c.ncq = flag(p.NCQEnable) ? 1 : 0;
    c.hwPartial = flag(p.PartialEnable) ? 1 : 0;
    c.hwSlumber = flag(p.SlumberEnable) ? 1 : 0;
    c.swPartial = flag(p.ICCPartialEnable) ? 1 : 0;
    c.swSlumber = flag(p.ICCSlumberEnable) ? 1 : 0;
    c.partialTimer = c.swPartial ? flag(p.ICCPartialTimer) : 0;
    c.slumberTimer = c.swSlumber ? flag(p.ICCSlumberTimer) : 0;
    return c;
}

// The casts keep only the low byte, so the timers must have passed CheckTimerField before; 300
// would arrive as 44.
PortInfoRecord SettingsOf(const SataChoices& c) {
    PortInfoRecord r;
    r.NCQEnable = static_cast<std::uint8_t>(c.ncq);
    r.PartialEnable = static_cast<std::uint8_t>(c.hwPartial);
    r.SlumberEnable = static_cast<std::uint8_t>(c.hwSlumber);
    r.ICCPartialEnable = static_cast<std::uint8_t>(c.swPartial);
    r.ICCPartialTimer = static_cast<std::uint8_t>(c.partialTimer);
    r.ICCSlumberEnable = static_cast<std::uint8_t>(c.swSlumber);
    r.ICCSlumberTimer = static_cast<std::uint8_t>(c.slumberTimer);
    return r;
}

// Returns the message to show, or nothing when the text is good; value is written only then. For
// example, " +15 " is trimmed to "+15", loses its sign and gives 15.
std::optional<std::string> CheckTimerField(std::string_view text, int& value) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return "Please enter an integer.";
    text = text.substr(first, last - first + 1);
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Comparing end with the end of the text rejects trailing characters, such as "12a". A number
    // too long for long long still consumes its digits, so it passes here and gets the range
    // message below.
    if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
        return "Please enter an integer.";
    if (error == std::errc::result_out_of_range || number < kTimerMin || number > kTimerMax)
        return numbered("Please enter an integer between %d and ", kTimerMin) +
               std::to_string(kTimerMax) + ".";
    value = static_cast<int>(number);
    return std::nullopt;
}

std::optional<PortInformation> PortInformationOf(RaidInventory& inventory, int port,
                                                 MsgOwner owner) {
    // A port number outside the controller gives the "-" labels without a message; only an
    // existing port without a device gives nullopt.
    PortInformation info;
    if (port < 0 || port >= kPortsPerController)
        return info;
    const PortRecord& p = inventory.controllers[inventory.selectedController].ports[port];
    if (p.valid == 0 || p.valid == 0xFF) {
        // Ports count from 0 in the code but from 1 in the messages, so port 0 is shown as port 1.
        showPlain(inventory.services().messageBox,
                  numbered("Not any device exists on the port %d", port + 1), owner);
        return std::nullopt;
    }
    info.pmAttached = flag(p.pmAttached) ? "YES" : "NO";
    info.subports = std::to_string(p.subportCount);
    return info;
}

// The sections follow the order of the table, each with one number per port. NCQ on for the first
// two of four ports gives "NCQEnable= 1 1 0 0 ", including the final blank.
std::string ComposeDriverParameter(const ControllerRecord& c) {
    struct Section {
        const char* key;
        std::uint8_t PortRecord::*field;
    };
    static constexpr Section sections[] = {
        {"PartialEnable= ", &PortRecord::PartialEnable},
        {"SlumberEnable= ", &PortRecord::SlumberEnable},
        {"ICCPartialEnable= ", &PortRecord::ICCPartialEnable},
        {"ICCPartialTimer= ", &PortRecord::ICCPartialTimer},
        {"ICCSlumberEnable= ", &PortRecord::ICCSlumberEnable},
        {"ICCSlumberTimer= ", &PortRecord::ICCSlumberTimer},
        {"NCQEnable= ", &PortRecord::NCQEnable},
    };
    std::string text;
    // The keys take 111 characters, and 28 values of up to three digits plus a blank take 112, so
    // 223 holds the longest text.
    text.reserve(223);
    for (const Section& s : sections) {
        text += s.key;
        for (const PortRecord& port : c.ports)
            text += std::to_string(port.*s.field) + ' ';
    }
    return text;
}

bool WriteDriverParameter(Registry& registry, MessageBox& box, const ControllerRecord& c,
                          MsgOwner owner) {
    RegistryKey key = kNoRegistryKey;
    if (!registry.createKey(kDriverParameterKey, key)) {
        showPlain(box, "Can't Open SATA capability registry.", owner);
        return false;
    }
    const bool stored = registry.setValue(key, kDriverParameterValue,
                                          RegistryValue::string(ComposeDriverParameter(c)));
    // A failed store still goes on to closeKey; only a failed createKey returns early, as no key
    // is open then.
    if (!stored)
        showPlain(box, "Can't set SATA capability information to registry.", owner);
    registry.closeKey(key);
    return stored;
}

bool ApplyPortChange(RaidInventory& inventory, Registry& registry, int port,
                     const SataChoices& choices, MsgOwner owner) {
    const int i = inventory.selectedController;
    MessageBox& box = inventory.services().messageBox;
    if (inventory.applyPortSettings(i, port, SettingsOf(choices)) != kCtlSuccess) {
        showPlain(box, numbered("Unknown error! Port %d setting change fail.", port + 1), owner);
        return false;
    }
    WriteDriverParameter(registry, box, inventory.controllers[i], owner);
    showPlain(box, numbered("Port %d : New setting Success.", port + 1), owner);
    return true;
}

} // namespace kov
