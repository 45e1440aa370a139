// The SATA settings: the exclusions between the power modes, the timer field check, the text
// of "DriverParameter" and its registry failures, and applying a setting on the emulated R4.
#include "raid/pages/SataSettings.h"

#include "tests/pages/PagesFixture.h"
#include "tests/support/MemoryRegistry.h"

namespace kov::test {
namespace {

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
    EXPECT_EQ(text.size(), 167u);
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
    EXPECT_EQ(ComposeDriverParameter(c).size(), 223u);
}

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
    ASSERT_TRUE(ApplyPortChange(*inventory, registry, 1, choices));
    EXPECT_EQ(box.texts(), std::vector<std::string>{"Port 2 : New setting Success."});
    // The driver's answer, re-read into the port record.
    const PortRecord& p = controller().ports[1];
    EXPECT_EQ(p.NCQEnable, 1);
    EXPECT_EQ(p.ICCPartialEnable, 1);
    EXPECT_EQ(p.ICCPartialTimer, 30);
    EXPECT_EQ(p.PartialEnable, 0);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->text(), ComposeDriverParameter(controller()));
    EXPECT_NE(stored()->text().find("ICCPartialTimer= " +
                                    std::to_string(controller().ports[0].ICCPartialTimer) + " 30 "),
              std::string::npos);
}

TEST_F(ApplyOnR4, DriverRefusalChangesNeitherRecordNorRegistry) {
    const PortRecord before = controller().ports[0];
    emu().failRequest({emu::DriverRequest::PortCommand, -1, 0, -1, 0});
    SataChoices choices;
    choices.hwSlumber = 1;
    EXPECT_FALSE(ApplyPortChange(*inventory, registry, 0, choices));
    EXPECT_EQ(box.texts(), std::vector<std::string>{"Unknown error! Port 1 setting change fail."});
    EXPECT_EQ(controller().ports[0].SlumberEnable, before.SlumberEnable);
    EXPECT_FALSE(stored().has_value());
}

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
    EXPECT_EQ(PortInformationOf(*inventory, 255)->pmAttached, "-");
}

} // namespace
} // namespace kov::test
