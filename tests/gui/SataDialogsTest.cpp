// The SATA settings dialogs: every rule driven by control id, applying through the emulated
// driver, and the registry value written after each apply.
#include "raid/pages/qt/NCQSet.h"
#include "raid/pages/qt/SATAFeatureSet.h"

#include "raid/pages/SataSettings.h"
#include "tests/gui/PagesGuiRig.h"

namespace kov::test {
namespace {

// Works both dialogs through their control ids and then compares the messages shown, the live port
// record and the parameter string in the registry. Buttons 1085 and 1086 choose ports 0 and 1,
// which the messages call Port 1 and Port 2, and button 1 applies. A successful apply must update
// record and registry and bring the dialog back to no chosen port, which chosenPort reports as
// 255.
void type(const QWidget& dialog, int id, const char* text) {
    control<QLineEdit>(dialog, id)->setText(text);
}
// "(none)" tells a value that was not written from one that holds an empty string.
std::string driverParameter(const MemoryRegistry& registry) {
    const auto value = registry.value(kDriverParameterKey, kDriverParameterValue);
    return value ? value->text() : std::string("(none)");
}

// The rig is declared before the dialog, so the dialog is destroyed first, while the inventory and
// registry it was given still exist.
struct FeatureDialog : ::testing::Test {
    PagesGuiRig rig{"r4-small"};
    std::unique_ptr<SATAFeatureSet> dialog;
    void SetUp() override {
        // Must come before the dialog is built, which takes the inventory by dereferencing the
        // rig's pointer.
        rig.makeInventory();
        dialog = std::make_unique<SATAFeatureSet>(*rig.inventory, rig.registry);
    }
    // Reads the record anew at each call, so a check after an apply sees the current values.
    const PortRecord& port(int p) const { return rig.inventory->controllers[0].ports[p]; }
};

TEST_F(FeatureDialog, StartsWithNothingChosen) {
    EXPECT_EQ(dialog->windowTitle(), "SATA II Feature Setting");
    for (int id : {1021, 1022, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1091, 1092, 1})
        EXPECT_FALSE(enabled(*dialog, id)) << id;
    EXPECT_EQ(text(*dialog, 1095), "-");
    EXPECT_EQ(text(*dialog, 1096), "-");
    // The dialog itself is not shown, so isVisible would be false for every control; isVisibleTo
    // tells whether this one would appear with the dialog.
    EXPECT_FALSE(control(*dialog, 1087)->isVisibleTo(dialog.get()));
    click(*dialog, 1);
    EXPECT_TRUE(rig.boxes.texts().empty()); // OK is disabled
}

TEST_F(FeatureDialog, HardwareModeClearsTheSoftwareModeAndItsTimer) {
    click(*dialog, 1085);
    EXPECT_EQ(text(*dialog, 1095), "YES");
    EXPECT_EQ(text(*dialog, 1096), std::to_string(port(0).subportCount));
    EXPECT_TRUE(enabled(*dialog, 1));
    click(*dialog, 1017); // software Partial on
    EXPECT_TRUE(enabled(*dialog, 1091));
    type(*dialog, 1091, "30");
    // Hardware and software Partial exclude each other: this press must move the software choice
    // from 1017 to 1018, set the timer from 30 back to 0 and lock its field.
    click(*dialog, 1013); // hardware Partial on
    EXPECT_TRUE(checked(*dialog, 1013));
    EXPECT_TRUE(checked(*dialog, 1018));
    EXPECT_FALSE(checked(*dialog, 1017));
    EXPECT_EQ(text(*dialog, 1091), "0");
    EXPECT_FALSE(enabled(*dialog, 1091));
    EXPECT_EQ(dialog->choices().swPartial, 0);
}

TEST_F(FeatureDialog, TimerFieldsAreCheckedBeforeTheDriverIsCalled) {
    // 61 is one above the upper limit and "ten" is not a number, and each has its own message.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {{"61", "Please enter an integer between 0 and 60."},
                 {"ten", "Please enter an integer."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both rounds share one rig, so the message of the first must be gone before the second is
        // compared.
        rig.boxes.clear();
        click(*dialog, 1086);
        click(*dialog, 1019); // software Slumber on
        type(*dialog, 1092, c.text);
        click(*dialog, 1);
        EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(port(1).ICCSlumberEnable, 0); // the driver was not called
        EXPECT_EQ(driverParameter(rig.registry), "(none)");
        EXPECT_EQ(dialog->chosenPort(), 1); // the dialog stays as it is
    }
}

TEST_F(FeatureDialog, AppliedSettingIsLiveAndStored) {
    click(*dialog, 1086);
    click(*dialog, 1021); // NCQ on
    click(*dialog, 1017);
    // 30 here and 45 below differ so that timers stored in each other's place would be noticed.
    type(*dialog, 1091, "30");
    click(*dialog, 1019);
    type(*dialog, 1092, "45");
    click(*dialog, 1);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 2 : New setting Success."});
    EXPECT_EQ(port(1).NCQEnable, 1);
    EXPECT_EQ(port(1).ICCPartialEnable, 1);
    EXPECT_EQ(port(1).ICCPartialTimer, 30);
    EXPECT_EQ(port(1).ICCSlumberTimer, 45);
    EXPECT_EQ(driverParameter(rig.registry), ComposeDriverParameter(rig.inventory->controllers[0]));
    // The values stand in port order: 0 for the untouched first port, then 45 for the second.
    EXPECT_NE(driverParameter(rig.registry).find("ICCSlumberTimer= 0 45 "), std::string::npos);
    // Back to the reset state.
    EXPECT_EQ(dialog->chosenPort(), 255);
    EXPECT_FALSE(enabled(*dialog, 1));
    EXPECT_FALSE(checked(*dialog, 1086));

    // A refusal by the driver: its message, then the reset; record and registry unchanged.
    rig.boxes.clear();
    const std::string stored = driverParameter(rig.registry);
    // Set after the first apply, which had to succeed. The string saved just before must then
    // still be in the registry, and PartialEnable must still be 0.
    rig.machine.machine().failRequest({emu::DriverRequest::PortCommand, -1, 1, -1, 0});
    click(*dialog, 1086);
    click(*dialog, 1013);
    click(*dialog, 1);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"Unknown error! Port 2 setting change fail."});
    EXPECT_EQ(port(1).PartialEnable, 0);
    EXPECT_EQ(driverParameter(rig.registry), stored);
    EXPECT_EQ(dialog->chosenPort(), 255);
}

// Two ports without power management: the first with NCQ, the second empty; a third
// controller port never shows.
constexpr const char* kNcqOnly = R"({"controllers": [
  {"slot": 0, "family": 4, "instance": 1, "ports": [
    {"disk": {"image": "a.img", "sectors": 4000, "model": "KOV A"}, "pmSupported": false,
     "NCQEnable": 1},
    {"pmSupported": false, "ncqSupported": false}]}]})";

TEST(NCQSetDialog, PortsAndNcqSetting) {
    PagesGuiRig rig(kNcqOnly);
    rig.makeInventory();
    NCQSet dialog(*rig.inventory, rig.registry);
    EXPECT_EQ(text(dialog, 1098), "<NOTE>  Power management  NOT supported.");
    for (int id : {1021, 1022, 1})
        EXPECT_FALSE(enabled(dialog, id)) << id;

    // Choosing the empty port gives a message and leaves OK disabled; the next choice must work as
    // if this one had not been made.
    click(dialog, 1086);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Not any device exists on the port 2"});
    EXPECT_FALSE(enabled(dialog, 1));

    rig.boxes.clear();
    click(dialog, 1085);
    EXPECT_TRUE(rig.boxes.texts().empty());
    EXPECT_EQ(text(dialog, 1095), "NO");
    EXPECT_EQ(text(dialog, 1096),
              std::to_string(rig.inventory->controllers[0].ports[0].subportCount));
    // The NCQ choice is filled in from the port's current setting, not left open.
    EXPECT_TRUE(checked(dialog, 1021)); // NCQEnable 1
    EXPECT_FALSE(checked(dialog, 1086));
    click(dialog, 1022);
    EXPECT_EQ(dialog.ncqChoice(), 0);
    EXPECT_FALSE(checked(dialog, 1021));
    click(dialog, 1);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 1 : New setting Success."});
    EXPECT_EQ(rig.inventory->controllers[0].ports[0].NCQEnable, 0);
    EXPECT_NE(driverParameter(rig.registry).find("NCQEnable= 0 "), std::string::npos);
    EXPECT_EQ(dialog.chosenPort(), 255);

    // The registry refuses: its message, and the live setting is reported all the same.
    rig.boxes.clear();
    // Set only now because the first apply needed a working registry.
    rig.registry.failCreateKey = true;
    click(dialog, 1085);
    click(dialog, 1021);
    click(dialog, 1);
    // The order counts: the registry's error comes first, then the success, because the driver has
    // already taken the setting and NCQEnable is back from 0 to 1.
    EXPECT_EQ(rig.boxes.texts(), (std::vector<std::string>{"Can't Open SATA capability registry.",
                                                           "Port 1 : New setting Success."}));
    EXPECT_EQ(rig.inventory->controllers[0].ports[0].NCQEnable, 1);
}

TEST(NCQSetDialog, PortWithoutNcq) {
    PagesGuiRig rig(R"({"controllers": [
      {"slot": 0, "family": 4, "instance": 1, "ports": [
        {"disk": {"image": "a.img", "sectors": 4000, "model": "KOV A"}, "pmSupported": false,
         "ncqSupported": false}, null]}]})");
    rig.makeInventory();
    NCQSet dialog(*rig.inventory, rig.registry);
    click(dialog, 1085);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 1 can't support NCQ."});
    for (int id : {1021, 1022, 1})
        EXPECT_FALSE(enabled(dialog, id)) << id;

    rig.boxes.clear();
    // The same port in the larger dialog: it lacks both features, so this message must name both,
    // where the NCQ dialog names NCQ alone.
    SATAFeatureSet features(*rig.inventory, rig.registry);
    click(features, 1085);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"Port 1 can't support NCQ and Power management."});
    EXPECT_FALSE(enabled(features, 1));
}

} // namespace
} // namespace kov::test
