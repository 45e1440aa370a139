// The device information page on emulated machines, driven by control id.
#include "raid/pages/qt/ViewInfo.h"

#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/NCQSet.h"
#include "raid/pages/qt/SATAFeatureSet.h"
#include "tests/gui/PagesGuiRig.h"

#include <QHeaderView>
#include <QScrollBar>

namespace kov::test {
namespace {

using namespace info_ctl;

QTreeWidget* tree(const QWidget& page) {
    return control<QTreeWidget>(page, kTree);
}
QTreeWidget* list(const QWidget& page) {
    return control<QTreeWidget>(page, kPropertyList);
}
// Column 2 of the list's odd row 2k + 1.
std::string value(const QWidget& page, int property) {
    return list(page)->topLevelItem(2 * property + 1)->text(1).toStdString();
}
std::string header(const QWidget& page, int column) {
    return list(page)->headerItem()->text(column).toStdString();
}
void select(const QWidget& page, QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    tree(page)->setCurrentItem(item);
}

TEST(ViewInfoPage, PhysicalAndArrayViewsOfAnR2) {
    PagesGuiRig rig("r2-small");
    RaidInventory& inventory = rig.makeInventory();
    createArray(inventory, kTypeRaid1, {4, 8});
    ViewInfo page(inventory, rig.registry);
    EXPECT_EQ(inventory.infoPage, &page);
    EXPECT_EQ(inventory.infoPageOpen, 1);

    // The physical view of controller 0, its first disk shown.
    EXPECT_EQ(control<QComboBox>(page, kControllerList)->itemText(0),
              "Kov  M7(R2)  Raid Controller");
    EXPECT_TRUE(checked(page, kPhysicalRadio));
    EXPECT_EQ(text(page, kViewTitle), "Physical Device Information View");
    EXPECT_EQ(header(page, 0), "Items");
    EXPECT_EQ(header(page, 1), "Physical Device Information Description");
    EXPECT_EQ(list(page)->columnWidth(0), 200);
    ASSERT_EQ(list(page)->topLevelItemCount(), 26);
    EXPECT_EQ(list(page)->topLevelItem(0)->text(0), ""); // spacer
    EXPECT_EQ(list(page)->topLevelItem(1)->text(0), " Model Name");
    EXPECT_EQ(value(page, 1), "SATA - 1");
    EXPECT_EQ(value(page, 10), "Single Disk");
    ASSERT_EQ(tree(page)->topLevelItemCount(), 4);
    EXPECT_EQ(tree(page)->topLevelItem(2)->data(0, Qt::UserRole).toUInt(), 9u);
    // R2: no port settings, no re-enumeration.
    for (int id : {kChangeSetting, kReenumerate, kPortRadios[0], kPortRadios[1]})
        EXPECT_FALSE(enabled(page, id)) << id;
    EXPECT_TRUE(control(page, kPortRadios[0])->isVisibleTo(&page));
    EXPECT_FALSE(control(page, kPortRadios[2])->isVisibleTo(&page));

    select(page, tree(page)->topLevelItem(1));
    EXPECT_EQ(value(page, 10), "Normal RAID 1 (Mirror)");
    EXPECT_EQ(value(page, 11), "Disk belongs to KovRAID1_SET0");

    // The array view: the array node with its two members.
    click(page, kArrayRadio);
    EXPECT_FALSE(checked(page, kPhysicalRadio));
    EXPECT_EQ(page.currentView(), kArrayView);
    EXPECT_EQ(text(page, kViewTitle), "Raid Array Information View");
    ASSERT_EQ(tree(page)->topLevelItemCount(), 1);
    QTreeWidgetItem* array = tree(page)->topLevelItem(0);
    EXPECT_EQ(array->text(0), "KovRAID1_SET0");
    ASSERT_EQ(array->childCount(), 2);
    EXPECT_EQ(list(page)->topLevelItemCount(), 12);
    EXPECT_EQ(value(page, 2), "RAID 1 (Mirror) Type runing");

    // A member shows its disk under the physical title; the array node, clicked again, is
    // read in the array tree and shows the array again.
    select(page, array->child(1));
    EXPECT_EQ(text(page, kViewTitle), "Physical Device Information View");
    EXPECT_EQ(value(page, 1), "SATA - 3");
    select(page, array);
    EXPECT_EQ(text(page, kViewTitle), "Raid Array Information View");
    EXPECT_EQ(value(page, 0), "KovRAID1_SET0");

    click(page, kFeatureRadio);
    EXPECT_EQ(text(page, kViewTitle), "Serial ATA Features Supported View");
    EXPECT_EQ(header(page, 0), "Serial ATA Capabilities and Features");
    EXPECT_EQ(list(page)->topLevelItemCount(), 22);
    EXPECT_EQ(rig.boxes.count(), 0u);
}

// The property list is filled again for every item chosen: it shows the new item from its
// first row, wherever the previous one had been scrolled to.
TEST(ViewInfoPage, AFilledListStartsAtItsFirstRow) {
    PagesGuiRig rig("r2-small");
    RaidInventory& inventory = rig.makeInventory();
    createArray(inventory, kTypeRaid1, {4, 8});
    ViewInfo page(inventory, rig.registry);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QScrollBar* bar = list(page)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0); // 26 rows do not fit
    bar->setValue(bar->maximum());

    select(page, tree(page)->topLevelItem(1));
    ASSERT_EQ(value(page, 10), "Normal RAID 1 (Mirror)");
    EXPECT_EQ(bar->value(), 0);
}

TEST(ViewInfoPage, ControllerWithoutArraysOffersNoView) {
    PagesGuiRig rig("r2-small");
    ViewInfo page(rig.makeInventory(), rig.registry);
    for (int id : {kPhysicalRadio, kArrayRadio, kFeatureRadio, kChangeSetting, kReenumerate,
                   kPortRadios[0], kPortRadios[1]})
        EXPECT_FALSE(enabled(page, id)) << id;
    EXPECT_EQ(page.currentView(), kNoView);
    EXPECT_EQ(text(page, kViewTitle), "");
    EXPECT_EQ(header(page, 1), "Physical Device Information Description");
    EXPECT_EQ(list(page)->topLevelItemCount(), 0);
    EXPECT_EQ(tree(page)->topLevelItemCount(), 0);

    // A reload shows the physical view all the same, with the view radios still disabled.
    ASSERT_TRUE(RefreshAfterChange(*rig.inventory));
    EXPECT_EQ(page.currentView(), kPhysicalView);
    EXPECT_EQ(tree(page)->topLevelItemCount(), 4);
    EXPECT_FALSE(enabled(page, kPhysicalRadio));
}

// Fixture for a controller with a port multiplier on its first port. The page is held by pointer
// because it can only be built in SetUp, after the array exists, and as the last member it is
// destroyed before the rig.
struct R4Page : ::testing::Test {
    PagesGuiRig rig{"r4-small"};
    std::unique_ptr<ViewInfo> page;
    void SetUp() override {
        RaidInventory& inventory = rig.makeInventory();
        createArray(inventory, kTypeJbod, {0, 4}); // port multiplier's subport 0 and port 2
        page = std::make_unique<ViewInfo>(inventory, rig.registry);
    }
};

TEST_F(R4Page, PortMultiplierNodeAndPortView) {
    ASSERT_EQ(tree(*page)->topLevelItemCount(), 2);
    QTreeWidgetItem* multiplier = tree(*page)->topLevelItem(0);
    EXPECT_EQ(multiplier->text(0), "Port Multiplier 1");
    EXPECT_EQ(multiplier->data(0, Qt::UserRole).toUInt(), 0x110000u);
    EXPECT_TRUE(multiplier->isExpanded());
    ASSERT_EQ(multiplier->childCount(), 3);

    select(*page, multiplier);
    EXPECT_EQ(page->currentView(), kPortView);
    EXPECT_EQ(text(*page, kViewTitle), "Port capability and Information");
    EXPECT_EQ(list(*page)->topLevelItemCount(), 6);
    EXPECT_EQ(header(*page, 0), "Port Multiplier Information and Capabilities");
    EXPECT_EQ(value(*page, 0), "4");

    select(*page, multiplier->child(2)); // the disk at subport 2
    EXPECT_EQ(page->currentView(), kPhysicalView);
    EXPECT_EQ(value(*page, 1), "Port 1 - Subport 3");

    EXPECT_TRUE(enabled(*page, kChangeSetting));
    EXPECT_TRUE(enabled(*page, kReenumerate));
    EXPECT_TRUE(enabled(*page, kPortRadios[0]));
    EXPECT_FALSE(enabled(*page, kPortRadios[1])); // no port multiplier on port 2
}

TEST_F(R4Page, ReenumerationWaitsForTheReloadOnATimer) {
    click(*page, kReenumerate);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"Please select one port to re-enumerate."});
    rig.boxes.clear();

    rig.machine.useManualRefresh();
    click(*page, kPortRadios[0]);
    EXPECT_EQ(page->reenumeratePort(), 0);
    click(*page, kReenumerate);
    EXPECT_TRUE(page->reloadRunning());
    select(*page, tree(*page)->topLevelItem(1));
    // The driver re-reads; the reload succeeds on the next tick and shows the physical view.
    QTest::qWait(1200);
    EXPECT_TRUE(page->reloadRunning()); // still closed to opening
    rig.machine.completeRefreshes();
    EXPECT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    EXPECT_EQ(page->reenumeratePort(), 255);
    EXPECT_FALSE(checked(*page, kPortRadios[0]));
    EXPECT_EQ(rig.boxes.count(), 0u);
}

// A disk behind the port multiplier pulled, then plugged in but not stable: the driver finds
// it again when the port is re-enumerated, and the reload identifies it.
TEST_F(R4Page, ReenumerationShowsTheDiskTheDriverFindsAgain) {
    emu::Machine& m = rig.machine.machine();
    ASSERT_TRUE(m.unplug({0, 0, 1}, false).ok);
    rig.inventory->refreshController(0, true); // the plug-out's refresh
    page->ShowPhysicalView();
    QTreeWidgetItem* multiplier = tree(*page)->topLevelItem(0);
    ASSERT_EQ(multiplier->childCount(), 2);
    ASSERT_TRUE(m.makeUnstable({0, 0, 1}).ok); // its event refreshes nothing

    click(*page, kPortRadios[0]);
    click(*page, kReenumerate);
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    multiplier = tree(*page)->topLevelItem(0);
    ASSERT_EQ(multiplier->childCount(), 3);
    EXPECT_EQ(multiplier->child(1)->data(0, Qt::UserRole).toUInt(), DiskItemData(1));
    EXPECT_EQ(rig.inventory->controllers[0].disks[1].present, 1);
}

TEST_F(R4Page, ReenumerationRefusedByTheDriver) {
    rig.machine.machine().failRequest({emu::DriverRequest::PortCommand, -1, 0, -1, 0});
    click(*page, kPortRadios[0]);
    click(*page, kReenumerate);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{
                  "Fail to refresh the port multiplier.\nPlease restart windows to refresh it."});
    EXPECT_FALSE(page->reloadRunning());
    EXPECT_EQ(tree(*page)->topLevelItemCount(), 2);
}

TEST_F(R4Page, ChangeSettingOpensThePowerManagementDialog) {
    std::string opened;
    page->setDialogRunner([&](QDialog& dialog) { opened = dialog.objectName().toStdString(); });
    click(*page, kChangeSetting);
    EXPECT_EQ(opened, "SATAFeatureSet");
}

// An R4 without power management and without a port multiplier, then an R2 whose driver is
// older than the page accepts.
constexpr const char* kTwoControllers = R"({"controllers": [
  {"slot": 0, "family": 4, "instance": 1, "ports": [
    {"disk": {"image": "a.img", "sectors": 4000, "model": "KOV A"}, "pmSupported": false},
    {"disk": {"image": "b.img", "sectors": 4000, "model": "KOV B"}, "pmSupported": false}]},
  {"slot": 1, "family": 2, "instance": 1, "controllerInfo": [0, 0, 0], "ports": [
    {"disk": {"image": "c.img", "sectors": 4000, "model": "KOV C"}}, null, null, null]}]})";

// Stands in for the main window and keeps the number of each controller it is asked to check, in
// order.
struct MainSheetRecorder : MainSheetHooks {
    std::vector<int> checked;
    void CheckNonSync(int controller) override { checked.push_back(controller); }
};

TEST(ViewInfoPage, ControllerChangeAndTheDriverRule) {
    PagesGuiRig rig(kTwoControllers);
    RaidInventory& inventory = rig.makeInventory();
    ASSERT_EQ(inventory.controllerCount, 2);
    createArray(inventory, kTypeRaid0, {0, 4});
    MainSheetRecorder sheet;
    inventory.mainSheet = &sheet;
    ViewInfo page(inventory, rig.registry);
    EXPECT_EQ(control<QComboBox>(page, kControllerList)->itemText(0),
              "Kov  M7(R4)  Raid Controller");
    EXPECT_EQ(control<QComboBox>(page, kControllerList)->itemText(1),
              "Kov  M7(R2)  Raid Controller");

    std::string opened;
    page.setDialogRunner([&](QDialog& dialog) { opened = dialog.objectName().toStdString(); });
    click(page, kChangeSetting);
    EXPECT_EQ(opened, "NCQSet");
    EXPECT_FALSE(enabled(page, kReenumerate));

    choose(page, kControllerList, 1);
    EXPECT_EQ(inventory.selectedController, 1);
    EXPECT_EQ(page.pageController(), 1);
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"The R2 driver must larger than or equal to 2.10.0.0"});
    EXPECT_EQ(page.currentView(), kNoView);
    EXPECT_EQ(tree(page)->topLevelItemCount(), 0);
    EXPECT_TRUE(sheet.checked.empty());

    // The other pages follow: the create page lists the new controller's single disks.
    struct CreatePageRecorder : CreatePageHooks {
        int resets = 0;
        void ResetCreatePage() override { ++resets; }
    } createPage;
    inventory.createPage = &createPage;
    inventory.createPageOpen = 1;
    choose(page, kControllerList, 0);
    EXPECT_EQ(createPage.resets, 1);
    inventory.createPage = nullptr;
    inventory.createPageOpen = 0;
    EXPECT_EQ(inventory.selectedController, 0);
    EXPECT_EQ(page.currentView(), kPhysicalView);
    EXPECT_EQ(sheet.checked, std::vector<int>{0});
    inventory.mainSheet = nullptr;
}

TEST(ViewInfoPage, CreatePageFollowsTheChosenController) {
    PagesGuiRig rig("mixed"); // an R4 with two single disks, then an R2 with four
    RaidInventory& inventory = rig.makeInventory();
    ASSERT_EQ(inventory.controllerCount, 2);
    ViewInfo info(inventory, rig.registry);
    CCreateRaid create(inventory, rig.copyDialogs);
    EXPECT_EQ(lines(create, create_ctl::kAvailableList).size(), 2u);
    choose(info, kControllerList, 1);
    EXPECT_EQ(inventory.selectedController, 1);
    EXPECT_EQ(lines(create, create_ctl::kAvailableList).size(), 4u);
    EXPECT_EQ(control<QComboBox>(create, create_ctl::kTypeList)->count(), 4);
}

} // namespace
} // namespace kov::test
