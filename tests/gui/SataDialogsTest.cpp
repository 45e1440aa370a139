// The SATA settings dialogs: every rule driven by control id, applying through the emulated
// driver, and the registry value written after each apply.
#include "raid/pages/qt/NCQSet.h"
#include "raid/pages/qt/SATAFeatureSet.h"

#include "raid/pages/SataSettings.h"
#include "tests/gui/PagesGuiRig.h"

namespace kov::test {
namespace {

namespace feature = feature_ctl;
namespace ncq = ncq_ctl;

// Drives the SATA feature dialog and the NCQ-only dialog by control id and judges the result in
// the controls, the message boxes, the port records and the registry text. A port radio button
// loads that port, the option buttons and timer fields record choices, and OK or Apply sends them
// to the driver and then stores the driver parameter. makeInventory() has to run before either
// dialog is built, as both are given the inventory. Ports count from 0 in the code and from 1 in
// the messages.
void type(const QWidget& dialog, int id, const char* text) {
    control<QLineEdit>(dialog, id)->setText(text);
}
// A value that was never written comes back as "(none)", which a test can tell from stored text.
std::string driverParameter(const MemoryRegistry& registry) {
    const auto value = registry.value(kDriverParameterKey, kDriverParameterValue);
    return value ? value->text() : std::string("(none)");
}

// The dialog is declared after the rig so that it is destroyed first, being built on the rig's
// inventory and registry. It is a pointer because the inventory must be made in SetUp() before the
// dialog can be constructed.
struct FeatureDialog : ::testing::Test {
    PagesGuiRig rig{"r4-small"};
    std::unique_ptr<SATAFeatureSet> dialog;
    void SetUp() override {
        rig.makeInventory();
        dialog = std::make_unique<SATAFeatureSet>(*rig.inventory, rig.registry);
    }
    // Looks the record up afresh on each call, so a check after OK sees what the apply left there.
    const PortRecord& port(int p) const { return rig.inventory->controllers[0].ports[p]; }
};

TEST_F(FeatureDialog, StartsWithNothingChosen) {
    EXPECT_EQ(dialog->windowTitle(), "SATA II Feature Setting");
    for (int id :
         {feature::kNcqEnable, feature::kNcqDisable, feature::kHwPartialEnable,
          feature::kHwPartialDisable, feature::kHwSlumberEnable, feature::kHwSlumberDisable,
          feature::kSwPartialEnable, feature::kSwPartialDisable, feature::kSwSlumberEnable,
          feature::kSwSlumberDisable, feature::kPartialTimer, feature::kSlumberTimer, feature::kOk})
        EXPECT_FALSE(enabled(*dialog, id)) << id;
    EXPECT_EQ(text(*dialog, feature::kPmAttached), "-");
    EXPECT_EQ(text(*dialog, feature::kSubports), "-");
    // isVisibleTo() asks whether the button would show if the dialog did. Plain isVisible() is
    // false for the children of a dialog that was never shown, so it would prove nothing here.
    EXPECT_FALSE(control(*dialog, feature::kPortRadios[2])->isVisibleTo(dialog.get()));
    click(*dialog, feature::kOk);
    EXPECT_TRUE(rig.boxes.texts().empty()); // OK is disabled
}

// Software Partial is switched on first, with a timer of 30, so that the hardware choice has
// something to undo: the software pair flips to Disable, the field returns to 0 and locks, and the
// recorded choice follows.
TEST_F(FeatureDialog, HardwareModeClearsTheSoftwareModeAndItsTimer) {
    click(*dialog, feature::kPortRadios[0]);
    EXPECT_EQ(text(*dialog, feature::kPmAttached), "YES");
    EXPECT_EQ(text(*dialog, feature::kSubports), std::to_string(port(0).subportCount));
    EXPECT_TRUE(enabled(*dialog, feature::kOk));
    click(*dialog, feature::kSwPartialEnable); // software Partial on
    EXPECT_TRUE(enabled(*dialog, feature::kPartialTimer));
    type(*dialog, feature::kPartialTimer, "30");
    click(*dialog, feature::kHwPartialEnable); // hardware Partial on
    EXPECT_TRUE(checked(*dialog, feature::kHwPartialEnable));
    EXPECT_TRUE(checked(*dialog, feature::kSwPartialDisable));
    EXPECT_FALSE(checked(*dialog, feature::kSwPartialEnable));
    EXPECT_EQ(text(*dialog, feature::kPartialTimer), "0");
    EXPECT_FALSE(enabled(*dialog, feature::kPartialTimer));
    EXPECT_EQ(dialog->choices().swPartial, 0);
}

// 61 is a number just past the upper limit and "ten" is no number at all, so each meets a
// different check. One dialog serves both rounds, which also shows that a rejected entry can be
// followed by another try.
TEST_F(FeatureDialog, TimerFieldsAreCheckedBeforeTheDriverIsCalled) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {{"61", "Please enter an integer between 0 and 60."},
                 {"ten", "Please enter an integer."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rig.boxes.clear();
        click(*dialog, feature::kPortRadios[1]);
        click(*dialog, feature::kSwSlumberEnable); // software Slumber on
        type(*dialog, feature::kSlumberTimer, c.text);
        click(*dialog, feature::kOk);
        EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(port(1).ICCSlumberEnable, 0); // the driver was not called
        EXPECT_EQ(driverParameter(rig.registry), "(none)");
        // An apply that reaches the driver ends with 255 here, whether accepted or refused; a
        // rejected field keeps the port chosen.
        EXPECT_EQ(dialog->chosenPort(), 1); // the dialog stays as it is
    }
}

TEST_F(FeatureDialog, AppliedSettingIsLiveAndStored) {
    click(*dialog, feature::kPortRadios[1]);
    click(*dialog, feature::kNcqEnable); // NCQ on
    click(*dialog, feature::kSwPartialEnable);
    type(*dialog, feature::kPartialTimer, "30");
    click(*dialog, feature::kSwSlumberEnable);
    type(*dialog, feature::kSlumberTimer, "45");
    click(*dialog, feature::kOk);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 2 : New setting Success."});
    EXPECT_EQ(port(1).NCQEnable, 1);
    EXPECT_EQ(port(1).ICCPartialEnable, 1);
    EXPECT_EQ(port(1).ICCPartialTimer, 30);
    EXPECT_EQ(port(1).ICCSlumberTimer, 45);
    // The text is compared with one composed from the updated records, then with a literal that
    // does not depend on the composer. In the literal, 0 belongs to port 1 and 45 to port 2, and
    // the closing space keeps 45 from matching the start of a longer number.
    EXPECT_EQ(driverParameter(rig.registry), ComposeDriverParameter(rig.inventory->controllers[0]));
    EXPECT_NE(driverParameter(rig.registry).find("ICCSlumberTimer= 0 45 "), std::string::npos);
    // Back to the reset state.
    EXPECT_EQ(dialog->chosenPort(), 255);
    // With no port chosen OK is locked again, so the next apply has to begin with a radio button.
    EXPECT_FALSE(enabled(*dialog, feature::kOk));
    EXPECT_FALSE(checked(*dialog, feature::kPortRadios[1]));

    // A refusal by the driver: its message, then the reset; record and registry unchanged.
    rig.boxes.clear();
    const std::string stored = driverParameter(rig.registry);
    // Set up after the first apply has gone through and before the OK click whose request it is to
    // fail.
    rig.machine.machine().failRequest({emu::DriverRequest::PortCommand, -1, 1, -1, 0});
    click(*dialog, feature::kPortRadios[1]);
    click(*dialog, feature::kHwPartialEnable);
    click(*dialog, feature::kOk);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"Unknown error! Port 2 setting change fail."});
    // Hardware Partial was requested, so a 1 here would mean the record changed in spite of the
    // refusal.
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
    EXPECT_EQ(text(dialog, ncq::kNote), "<NOTE>  Power management  NOT supported.");
    for (int id : {ncq::kEnable, ncq::kDisable, ncq::kApply})
        EXPECT_FALSE(enabled(dialog, id)) << id;

    click(dialog, ncq::kPortRadios[1]);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Not any device exists on the port 2"});
    EXPECT_FALSE(enabled(dialog, ncq::kApply));

    rig.boxes.clear();
    click(dialog, ncq::kPortRadios[0]);
    EXPECT_TRUE(rig.boxes.texts().empty());
    EXPECT_EQ(text(dialog, ncq::kPmAttached), "NO");
    EXPECT_EQ(text(dialog, ncq::kSubports),
              std::to_string(rig.inventory->controllers[0].ports[0].subportCount));
    EXPECT_TRUE(checked(dialog, ncq::kEnable)); // NCQEnable 1
    // The refused pick of port 2 must not stay marked beside the new one.
    EXPECT_FALSE(checked(dialog, ncq::kPortRadios[1]));
    click(dialog, ncq::kDisable);
    EXPECT_EQ(dialog.ncqChoice(), 0);
    EXPECT_FALSE(checked(dialog, ncq::kEnable));
    click(dialog, ncq::kApply);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 1 : New setting Success."});
    EXPECT_EQ(rig.inventory->controllers[0].ports[0].NCQEnable, 0);
    // The first port's value follows the equals sign directly. It began as 1, so the 0 shows that
    // the new setting was stored.
    EXPECT_NE(driverParameter(rig.registry).find("NCQEnable= 0 "), std::string::npos);
    EXPECT_EQ(dialog.chosenPort(), 255);

    // The registry refuses: its message, and the live setting is reported all the same.
    rig.boxes.clear();
    rig.registry.failCreateKey = true;
    click(dialog, ncq::kPortRadios[0]);
    click(dialog, ncq::kEnable);
    click(dialog, ncq::kApply);
    EXPECT_EQ(rig.boxes.texts(), (std::vector<std::string>{"Can't Open SATA capability registry.",
                                                           "Port 1 : New setting Success."}));
    // The first apply left 0 here, so 1 shows that the driver took the setting although the
    // registry key failed.
    EXPECT_EQ(rig.inventory->controllers[0].ports[0].NCQEnable, 1);
}

// The port has a disk, so the refusal concerns what the port supports, not an empty port. The NCQ
// dialog names NCQ alone, while the feature dialog, which sets both, names power management too.
TEST(NCQSetDialog, PortWithoutNcq) {
    PagesGuiRig rig(R"({"controllers": [
      {"slot": 0, "family": 4, "instance": 1, "ports": [
        {"disk": {"image": "a.img", "sectors": 4000, "model": "KOV A"}, "pmSupported": false,
         "ncqSupported": false}, null]}]})");
    rig.makeInventory();
    NCQSet dialog(*rig.inventory, rig.registry);
    click(dialog, ncq::kPortRadios[0]);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Port 1 can't support NCQ."});
    for (int id : {ncq::kEnable, ncq::kDisable, ncq::kApply})
        EXPECT_FALSE(enabled(dialog, id)) << id;

    rig.boxes.clear();
    SATAFeatureSet features(*rig.inventory, rig.registry);
    click(features, feature::kPortRadios[0]);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"Port 1 can't support NCQ and Power management."});
    EXPECT_FALSE(enabled(features, feature::kOk));
}

} // namespace
} // namespace kov::test
