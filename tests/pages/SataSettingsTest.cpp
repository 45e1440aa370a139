// The SATA settings: the exclusions between the power modes, the timer field check, the text
// of "DriverParameter" and its registry failures, applying a setting on the emulated R4, and
// the setting in force again after the machine restarts.
#include "raid/pages/SataSettings.h"

#include "emulator/OsServices.h"
#include "library/DriverMessages.h"
#include "platform/emulated/EmulatedPlatform.h"
#include "tests/pages/PagesFixture.h"
#include "tests/support/MemoryRegistry.h"

namespace kov::test {
namespace {

// Each row presses one radio and compares all seven fields, so it pins what must stay as well as
// what must change. Enabling hardware Partial drops the software modes and both timers, while
// enabling a software mode drops the hardware modes but leaves the other software mode and its
// timer. Disabling a software mode zeroes its own timer and no other.
TEST(SataChoices, PowerModesExcludeEachOther) {
    struct Case {
        const char* name;
        SataChoices before;
        SataRadio radio;
        SataChoices after;
    };
    // ncq, hwPartial, hwSlumber, swPartial, swSlumber, partialTimer, slumberTimer
    const Case cases[] = {
        {"hardware Partial clears software modes and timers",
         {1, 0, 0, 1, 1, 30, 20},
         SataRadio::HwPartialEnable,
         {1, 1, 0, 0, 0, 0, 0}},
        {"hardware Slumber clears hardware Partial",
         {0, 1, 0, 0, 0, 0, 0},
         SataRadio::HwSlumberEnable,
         {0, 0, 1, 0, 0, 0, 0}},
        {"software Partial clears hardware, keeps software Slumber",
         {0, 1, 1, 0, 1, 0, 12},
         SataRadio::SwPartialEnable,
         {0, 0, 0, 1, 1, 0, 12}},
        {"software Slumber keeps software Partial",
         {0, 0, 1, 1, 0, 30, 0},
         SataRadio::SwSlumberEnable,
         {0, 0, 0, 1, 1, 30, 0}},
        {"software Partial off takes its timer to 0",
         {0, 0, 0, 1, 1, 30, 12},
         SataRadio::SwPartialDisable,
         {0, 0, 0, 0, 1, 0, 12}},
        {"software Slumber off takes its timer to 0",
         {0, 0, 0, 1, 1, 30, 12},
         SataRadio::SwSlumberDisable,
         {0, 0, 0, 1, 0, 30, 0}},
        {"hardware off touches nothing else",
         {1, 1, 0, 0, 0, 0, 0},
         SataRadio::HwPartialDisable,
         {1, 0, 0, 0, 0, 0, 0}},
        {"NCQ is independent", {0, 1, 0, 0, 0, 0, 0}, SataRadio::NcqEnable, {1, 1, 0, 0, 0, 0, 0}},
    };
    // Gives EXPECT_EQ one equality over all the fields; a field added to SataChoices goes
    // unchecked until it is listed here.
    auto tuple = [](const SataChoices& c) {
        return std::tuple(c.ncq, c.hwPartial, c.hwSlumber, c.swPartial, c.swSlumber, c.partialTimer,
                          c.slumberTimer);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SataChoices choices = c.before;
        ApplySataRadio(choices, c.radio);
        EXPECT_EQ(tuple(choices), tuple(c.after));
    }
}

// There are two refusals: text that is not a whole number, and a whole number outside 0 to 60. The
// twenty nines exceed 64 bits, yet they must be reported as out of range, not as malformed. "3x"
// and "1.5" start with a digit but are refused, so the entire text has to parse; surrounding
// blanks and a plus sign are accepted.
TEST(SataChoices, TimerFieldCheck) {
    const struct {
        const char* text;
        const char* message; // nullptr: accepted
        int value;
    } cases[] = {
        {"0", nullptr, 0},
        {"60", nullptr, 60},
        {" 30 ", nullptr, 30},
        {"+5", nullptr, 5},
        {"61", "Please enter an integer between 0 and 60.", 0},
        {"-1", "Please enter an integer between 0 and 60.", 0},
        {"99999999999999999999", "Please enter an integer between 0 and 60.", 0},
        {"", "Please enter an integer.", 0},
        {"abc", "Please enter an integer.", 0},
        {"3x", "Please enter an integer.", 0},
        {"1.5", "Please enter an integer.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no accepted text can produce, so a refusal that wrote to the output would be
        // noticed.
        int value = -7;
        const auto refusal = CheckTimerField(c.text, value);
        if (c.message) {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(*refusal, c.message);
            EXPECT_EQ(value, -7);
        } else {
            EXPECT_FALSE(refusal.has_value());
            EXPECT_EQ(value, c.value);
        }
    }
}

ControllerRecord portsAllZero() {
    ControllerRecord c{};
    for (PortRecord& p : c.ports)
        p = PortRecord{};
    return c;
}

TEST(DriverParameter, ComposedTextAndStoredValue) {
    ControllerRecord c = portsAllZero();
    c.ports[0].NCQEnable = 1;
    c.ports[1].NCQEnable = 1;
    const std::string text = ComposeDriverParameter(c);
    // The seven key names with "= " take 111 characters, and each of the 28 values takes a digit
    // and a blank: 111 + 28 * 2 = 167. The last value has its trailing blank too.
    EXPECT_EQ(text.size(), 167u);
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("PartialEnable= 0 0 0 0 SlumberEnable= ", 0), 0u);
    EXPECT_TRUE(text.ends_with("NCQEnable= 1 1 0 0 "));
    EXPECT_EQ(text, "PartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 ICCPartialEnable= 0 0 0 0 "
                    "ICCPartialTimer= 0 0 0 0 ICCSlumberEnable= 0 0 0 0 ICCSlumberTimer= 0 0 0 0 "
                    "NCQEnable= 1 1 0 0 ");

    MemoryRegistry registry;
    ScriptedMessageBox box;
    ASSERT_TRUE(WriteDriverParameter(registry, box, c));
    const auto stored = registry.value(
        "SYSTEM\\CurrentControlSet\\Services\\kovraid4\\Parameters\\Device", "DriverParameter");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, RegistryType::String);
    EXPECT_EQ(stored->data.size(), 168u); // the characters and the terminating zero
    EXPECT_EQ(stored->data.back(), 0);
    EXPECT_EQ(stored->text(), text);
    EXPECT_EQ(box.count(), 0u);
    EXPECT_EQ(registry.openKeys(), 0u);

    // The longest text: 28 values of three digits.
    for (PortRecord& p : c.ports)
        p.PartialEnable = p.SlumberEnable = p.ICCPartialEnable = p.ICCPartialTimer =
            p.ICCSlumberEnable = p.ICCSlumberTimer = p.NCQEnable = 255;
    // Each value now takes three digits and a blank: 111 + 28 * 4 = 223.
    EXPECT_EQ(ComposeDriverParameter(c).size(), 223u);
}

// Both writes share one message box, so its texts must hold one message per failure, in the order
// of the calls. Failing to create the key and failing to set the value have different texts.
TEST(DriverParameter, RegistryFailuresAreReported) {
    const ControllerRecord c = portsAllZero();
    ScriptedMessageBox box;
    MemoryRegistry noKey;
    noKey.failCreateKey = true;
    EXPECT_FALSE(WriteDriverParameter(noKey, box, c));
    MemoryRegistry noValue;
    noValue.failSetValue = true;
    EXPECT_FALSE(WriteDriverParameter(noValue, box, c));
    EXPECT_EQ(noValue.openKeys(), 0u); // closed after the failure
    EXPECT_EQ(box.texts(),
              (std::vector<std::string>{"Can't Open SATA capability registry.",
                                        "Can't set SATA capability information to registry."}));
}

// This registry belongs to the fixture and not to the emulated machine. Each test starts with it
// empty, so an empty stored() proves that the apply wrote nothing.
struct ApplyOnR4 : PagesFixture {
    ApplyOnR4() : PagesFixture("r4-small") {}
    MemoryRegistry registry;
    std::optional<RegistryValue> stored() const {
        return registry.value(kDriverParameterKey, kDriverParameterValue);
    }
};

TEST_F(ApplyOnR4, AppliedSettingReachesDriverRecordAndRegistry) {
    SataChoices choices;
    choices.ncq = 1;
    choices.swPartial = 1;
    choices.partialTimer = 30;
    // Ports count from 0 in the calls and from 1 in the messages, so index 1 is reported as Port
    // 2.
    ASSERT_TRUE(ApplyPortChange(*inventory, registry, 1, choices));
    EXPECT_EQ(box.texts(), std::vector<std::string>{"Port 2 : New setting Success."});
    // The driver's answer, re-read into the port record.
    const PortRecord& p = controller().ports[1];
    EXPECT_EQ(p.NCQEnable, 1);
    // The software modes land in the ICC fields and the hardware modes in PartialEnable and
    // SlumberEnable. swPartial therefore sets ICCPartialEnable and leaves PartialEnable at 0.
    EXPECT_EQ(p.ICCPartialEnable, 1);
    EXPECT_EQ(p.ICCPartialTimer, 30);
    EXPECT_EQ(p.PartialEnable, 0);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->text(), ComposeDriverParameter(controller()));
    // Values follow port order within a section, so 30 must stand second, directly after the timer
    // of port 0.
    EXPECT_NE(stored()->text().find("ICCPartialTimer= " +
                                    std::to_string(controller().ports[0].ICCPartialTimer) + " 30 "),
              std::string::npos);
}

// The driver has to accept a setting before anything else changes. When it refuses, the call
// returns false, the port record keeps its old value and the registry is not written.
TEST_F(ApplyOnR4, DriverRefusalChangesNeitherRecordNorRegistry) {
    // A copy rather than a reference, which would follow the record and make the later comparison
    // pass in any case.
    const PortRecord before = controller().ports[0];
    emu().failRequest({emu::DriverRequest::PortCommand, -1, 0, -1, 0});
    SataChoices choices;
    choices.hwSlumber = 1;
    EXPECT_FALSE(ApplyPortChange(*inventory, registry, 0, choices));
    EXPECT_EQ(box.texts(), std::vector<std::string>{"Unknown error! Port 1 setting change fail."});
    EXPECT_EQ(controller().ports[0].SlumberEnable, before.SlumberEnable);
    EXPECT_FALSE(stored().has_value());
}

// The result follows the driver, not the registry: the setting is already in force, so the call
// returns true and announces success. The order of the two texts shows that the registry write is
// tried before that announcement.
TEST_F(ApplyOnR4, RegistryFailureStillReportsTheLiveSetting) {
    registry.failSetValue = true;
    SataChoices choices;
    choices.hwPartial = 1;
    EXPECT_TRUE(ApplyPortChange(*inventory, registry, 0, choices));
    EXPECT_EQ(box.texts(),
              (std::vector<std::string>{"Can't set SATA capability information to registry.",
                                        "Port 1 : New setting Success."}));
    EXPECT_EQ(controller().ports[0].PartialEnable, 1);
}

TEST_F(ApplyOnR4, PortWithoutDeviceIsNamed) {
    // Port 2 of an R4 has no record the driver reports as valid.
    EXPECT_FALSE(PortInformationOf(*inventory, 2).has_value());
    EXPECT_EQ(box.texts(), std::vector<std::string>{"Not any device exists on the port 3"});
    const auto info = PortInformationOf(*inventory, 0);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->pmAttached, "YES");
    EXPECT_EQ(info->subports, std::to_string(controller().ports[0].subportCount));
    // Index 255 still yields an information record, unlike index 2, and shows a dash in place of
    // an answer about pmAttached.
    EXPECT_EQ(PortInformationOf(*inventory, 255)->pmAttached, "-");
}

// The whole round: the dialog's apply stores "DriverParameter" in the machine's own registry,
// the machine restarts (the driver starts afresh and reads the value), and the program,
// started again, finds the setting in force.
struct SettingAcrossRestart : PagesFixture {
    SettingAcrossRestart() : PagesFixture("r4-small") {}
    void SetUp() override {
        // Has to run first, because it creates the inventory from which atStart is read. atStart
        // is taken before any setting is applied and is the state a restart must return to when
        // the stored value is not usable.
        PagesFixture::SetUp();
        std::string error;
        os = emu::OsServices::open(emu(), error);
        ASSERT_TRUE(os) << error;
        platform = inProcessPlatform(*os);
        ASSERT_TRUE(platform);
        atStart = {settingsOf(controller().ports[0]), settingsOf(controller().ports[1])};
    }

    // NCQEnable, PartialEnable, SlumberEnable, ICCPartialEnable, ICCPartialTimer,
    // ICCSlumberEnable, ICCSlumberTimer.
    using Settings = std::array<int, 7>;
    // Copies the fields out as plain numbers, so a snapshot survives the replacement of the
    // inventory. NCQEnable comes first here but last in the "DriverParameter" text.
    static Settings settingsOf(const PortRecord& p) {
        return {p.NCQEnable,       p.PartialEnable,    p.SlumberEnable,  p.ICCPartialEnable,
                p.ICCPartialTimer, p.ICCSlumberEnable, p.ICCSlumberTimer};
    }
    std::array<Settings, 2> settingsNow() {
        return {settingsOf(controller().ports[0]), settingsOf(controller().ports[1])};
    }

    // As the program after the restart: a new inventory from the driver's answers.
    void restartMachine() {
        // The reboot must come before the new inventory, which is filled from what the restarted
        // driver answers. References taken from controller() earlier are dangling after this call,
        // since the old inventory is destroyed.
        ASSERT_TRUE(platform->power->reboot());
        inventory = std::make_unique<RaidInventory>(services);
        ASSERT_GE(inventory->controllerCount, 1);
    }

    // Port 2: NCQ off (on at start) and both software power modes with their timers.
    static SataChoices softwarePowerWithoutNcq() {
        // ncq is not set and keeps its default of 0, which is what switches NCQ off when the
        // choices are applied.
        SataChoices c;
        c.swPartial = 1;
        c.partialTimer = 30;
        c.swSlumber = 1;
        c.slumberTimer = 45;
        return c;
    }

    Registry& registry() { return *platform->registry; }

    std::unique_ptr<emu::OsServices> os;
    // Made from *os, so it is declared after os and destroyed before it.
    std::unique_ptr<EmulatedPlatform> platform;
    std::array<Settings, 2> atStart{};
};

TEST_F(SettingAcrossRestart, SettingsOfBothPortsAreInForceAfterRestart) {
    ASSERT_TRUE(ApplyPortChange(*inventory, registry(), 1, softwarePowerWithoutNcq()));
    // The second apply rewrites the whole value: port 2's setting must stay in it.
    SataChoices slumber;
    slumber.ncq = 1;
    slumber.hwSlumber = 1;
    ASSERT_TRUE(ApplyPortChange(*inventory, registry(), 0, slumber));
    EXPECT_EQ(box.texts(), (std::vector<std::string>{"Port 2 : New setting Success.",
                                                     "Port 1 : New setting Success."}));
    // Index 0 holds NCQEnable and SlumberEnable. Index 1 holds both ICC modes with timers 30 and
    // 45, and its NCQEnable is 0.
    const std::array<Settings, 2> applied = {Settings{1, 0, 1, 0, 0, 0, 0},
                                             Settings{0, 0, 0, 1, 30, 1, 45}};
    ASSERT_EQ(settingsNow(), applied);
    // If the applied settings equalled those at start, the check after the restart would pass even
    // for a driver that ignored the stored value.
    ASSERT_NE(applied, atStart);

    restartMachine();
    const emu::DriverParameterReport report = os->driverParameter();
    EXPECT_EQ(report.state, emu::DriverParameterReport::State::Applied) << report.detail;
    EXPECT_EQ(settingsNow(), applied);
    // The driver answers the same to a fresh query of the port.
    ASSERT_EQ(inventory->queryPort(0, 1), kCtlSuccess);
    EXPECT_EQ(settingsOf(controller().ports[1]), applied[1]);
}

TEST_F(SettingAcrossRestart, ValueTheDriverCannotReadChangesNothingAndIsReported) {
    ASSERT_TRUE(ApplyPortChange(*inventory, registry(), 1, softwarePowerWithoutNcq()));
    // Opened once and used for every case below, across the restarts, then closed at the end of
    // the test.
    RegistryKey key = kNoRegistryKey;
    ASSERT_TRUE(registry().openKey(kDriverParameterKey, key));
    RegistryValue stored;
    ASSERT_TRUE(registry().queryValue(key, kDriverParameterValue, stored));
    const std::string good = stored.text();
    // The replacements below search for this exact tail, so the test stops here if port 1 is
    // without NCQ or another port has it.
    ASSERT_TRUE(good.ends_with("NCQEnable= 1 0 0 0 ")) << good;

    // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a lambda
    // that returns a string. A pattern that is not found fails the test and leaves the text whole.
    // "Timer= 0 45 " can match only ICCSlumberTimer, as the second value of ICCPartialTimer is 30.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Each value is the pages' text with one fault near its end, so that a driver that took
    // the sections it had read before the fault would show port 2's settings.
    const struct {
        const char* name;
        RegistryValue value;
        const char* reason; // in the driver's report
    } cases[] = {
        {"flag out of range",
         RegistryValue::string(replaced("NCQEnable= 1 0 0 0 ", "NCQEnable= 1 0 0 2 ")),
         "NCQEnable="},
        {"timer beyond 60", RegistryValue::string(replaced("Timer= 0 45 ", "Timer= 0 61 ")),
         "ICCSlumberTimer="},
        {"value missing",
         RegistryValue::string(replaced("NCQEnable= 1 0 0 0 ", "NCQEnable= 1 0 0 ")), "is missing"},
        {"section missing", RegistryValue::string(replaced("NCQEnable= 1 0 0 0 ", "")),
         "NCQEnable= is missing"},
        {"section twice", RegistryValue::string(good + "PartialEnable= 0 0 0 0 "), "appears twice"},
        {"key without '='", RegistryValue::string(replaced("NCQEnable= ", "NCQEnable ")),
         "unknown key"},
        {"not text", RegistryValue::dword(1), "REG_SZ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Live again before each restart, so that only the stored value could carry it over.
        ASSERT_TRUE(ApplyPortChange(*inventory, registry(), 1, softwarePowerWithoutNcq()));
        // Overwrites the good text the apply has just stored. That apply composes the whole value
        // afresh from the port records, so damage from the previous case does not carry over.
        ASSERT_TRUE(registry().setValue(key, kDriverParameterValue, c.value));

        restartMachine();
        const emu::DriverParameterReport report = os->driverParameter();
        EXPECT_EQ(report.state, emu::DriverParameterReport::State::Unreadable);
        EXPECT_NE(report.detail.find(c.reason), std::string::npos) << report.detail;
        // The value is taken as a whole or not at all: one bad section leaves both ports at their
        // starting settings, even where the sections before it were readable.
        EXPECT_EQ(settingsNow(), atStart);
    }
    registry().closeKey(key);
}

} // namespace
} // namespace kov::test
