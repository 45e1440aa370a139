// The three pages around a configuration change: a change reloads the controller it was made
// on whichever one the pages show meanwhile, no page acts on records that wait for that
// reload, and a controller that the driver-version test refuses offers nothing.
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/DeleteRaid.h"
#include "raid/pages/qt/ViewInfo.h"

#include "raid/pages/ControllerAccess.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/DeleteArray.h"
#include "tests/gui/PagesGuiRig.h"

namespace kov::test {
namespace {

using info_ctl::kChangeSetting;
using info_ctl::kControllerList;
using info_ctl::kPortRadios;
using info_ctl::kReenumerate;
using info_ctl::kTree;

struct Pages {
    explicit Pages(PagesGuiRig& rig)
        : info(*rig.inventory, rig.registry), create(*rig.inventory, rig.copyDialogs),
          remove(*rig.inventory, rig.copyDialogs) {}
    ViewInfo info;
    CCreateRaid create;
    DeleteRaid remove;

    void chooseController(int index) { choose(info, kControllerList, index); }
    // Moves these disks from the available list, the first into the source slot.
    void add(std::initializer_list<int> disks) {
        auto* available = control<QListWidget>(create, create_ctl::kAvailableList);
        for (int disk : disks) {
            int row = 0;
            while (row < available->count() &&
                   available->item(row)->data(Qt::UserRole).toInt() != disk)
                ++row;
            ASSERT_LT(row, available->count()) << "disk " << disk;
            available->setCurrentRow(row);
            click(create, create_ctl::kAdd);
        }
    }
};

bool hasArrayWithSet(const ControllerRecord& c, std::uint8_t setId) {
    for (const ArrayRecord& a : c.arrays)
        if (a.exists == 1 && a.setId == setId)
            return true;
    return false;
}

// "mixed": controller 0 an R4 with two single disks (0 and 4), controller 1 an R2 with four.
struct RefreshWindow : ::testing::Test {
    PagesGuiRig rig{"mixed"};
    void SetUp() override {
        rig.makeInventory();
        ASSERT_EQ(rig.inventory->controllerCount, 2);
    }
    ControllerRecord& controller(int i) { return rig.inventory->controllers[i]; }
};

TEST_F(RefreshWindow, TheReloadGoesToTheControllerThatWasChanged) {
    Pages pages(rig);
    rig.machine.useManualRefresh();
    pages.add({0, 4});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(pages.create, create_ctl::kCreate);
    ASSERT_TRUE(pages.create.reloadRunning());

    // The user turns to the R2 while the driver re-reads the R4's sectors.
    pages.chooseController(1);
    EXPECT_EQ(lines(pages.create, create_ctl::kAvailableList).size(), 4u);
    rig.machine.completeRefreshes();
    ASSERT_TRUE(waitUntil([&] { return !pages.create.reloadRunning(); }));
    EXPECT_TRUE(hasArrayWithSet(controller(0), 0x10));
    EXPECT_EQ(controller(0).singleDiskCount, 0);
    EXPECT_EQ(controller(0).reloadPending, 0);
    EXPECT_EQ(controller(0).reloadPending, 0);
    EXPECT_EQ(lines(pages.create, create_ctl::kAvailableList).size(),
              4u); // the R2's page was left as it was

    pages.chooseController(0);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{CreateOnlyConfirmation(kTypeJbod)});
    EXPECT_TRUE(lines(pages.create, create_ctl::kAvailableList).empty());
    EXPECT_EQ(lines(pages.remove, delete_ctl::kArrayList),
              std::vector<std::string>{"[ 1 ] : KovJBOD_SET0"});
    EXPECT_EQ(text(pages.remove, delete_ctl::kStatus), "Normal JBOD");
}

TEST_F(RefreshWindow, RecordsWaitingForTheirReloadOfferNothing) {
    createArray(*rig.inventory, kTypeJbod, {0, 4});
    Pages pages(rig);
    rig.machine.useManualRefresh();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(pages.remove, delete_ctl::kDelete);
    ASSERT_TRUE(pages.remove.reloadRunning());
    EXPECT_FALSE(enabled(pages.remove, delete_ctl::kDelete));

    // Away and back inside the refresh window: the deleted JBOD is not offered again, and
    // the create page lists nothing rather than counts that do not add up.
    pages.chooseController(1);
    pages.chooseController(0);
    EXPECT_TRUE(lines(pages.remove, delete_ctl::kArrayList).empty());
    EXPECT_FALSE(enabled(pages.remove, delete_ctl::kDelete));
    EXPECT_TRUE(lines(pages.create, create_ctl::kAvailableList).empty());
    EXPECT_FALSE(enabled(pages.create, create_ctl::kCreate));
    EXPECT_EQ(rig.boxes.count(), 1u); // the confirmation alone

    rig.machine.completeRefreshes();
    ASSERT_TRUE(waitUntil([&] { return !pages.remove.reloadRunning(); }));
    EXPECT_TRUE(lines(pages.remove, delete_ctl::kArrayList).empty());
    EXPECT_EQ(lines(pages.create, create_ctl::kAvailableList).size(), 2u);
    EXPECT_TRUE(enabled(pages.create, create_ctl::kCreate));
}

TEST_F(RefreshWindow, CreateIsNotOfferedWhileItsReloadRuns) {
    Pages pages(rig);
    pages.chooseController(1);
    rig.machine.useManualRefresh();
    pages.add({0, 4});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(pages.create, create_ctl::kCreate);
    ASSERT_TRUE(pages.create.reloadRunning());
    EXPECT_FALSE(enabled(pages.create, create_ctl::kCreate));
    rig.machine.completeRefreshes();
    ASSERT_TRUE(waitUntil([&] { return !pages.create.reloadRunning(); }));
    EXPECT_EQ(lines(pages.create, create_ctl::kAvailableList).size(), 2u);
    EXPECT_TRUE(enabled(pages.create, create_ctl::kCreate));
}

// An R4 with a port multiplier on port 1, then an R2 whose driver the pages refuse; each holds
// a JBOD, the R2 a single disk besides.
constexpr const char* kR4AndRefusedR2 = R"({"controllers": [
  {"slot": 0, "family": 4, "instance": 1, "ports": [
    {"portMultiplier": true, "subports": [
      {"image": "a.img", "sectors": 4000, "model": "KOV A"},
      {"image": "b.img", "sectors": 4000, "model": "KOV B"}, null, null]},
    {"disk": {"image": "c.img", "sectors": 4000, "model": "KOV C"}}]},
  {"slot": 1, "family": 2, "instance": 1, "controllerInfo": [0, 0, 0], "ports": [
    {"disk": {"image": "d.img", "sectors": 4000, "model": "KOV D"}},
    {"disk": {"image": "e.img", "sectors": 4000, "model": "KOV E"}},
    {"disk": {"image": "f.img", "sectors": 4000, "model": "KOV F"}}, null]}]})";

TEST(RefusedController, OffersNoActionOnAnyPage) {
    PagesGuiRig rig(kR4AndRefusedR2);
    RaidInventory& inventory = rig.makeInventory();
    ASSERT_EQ(inventory.controllerCount, 2);
    createArray(inventory, kTypeJbod, {0, 4});
    inventory.selectedController = 1;
    createArray(inventory, kTypeJbod, {0, 4});
    inventory.selectedController = 0;
    ASSERT_TRUE(PageRefusesController(inventory.controllers[1]));

    Pages pages(rig);
    for (int id : {kChangeSetting, kReenumerate, kPortRadios[0]})
        EXPECT_TRUE(enabled(pages.info, id)) << id;
    click(pages.info, kPortRadios[0]);

    pages.chooseController(1);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{kOldR2Driver});
    for (int id : {kChangeSetting, kReenumerate, kPortRadios[0], kPortRadios[1]})
        EXPECT_FALSE(enabled(pages.info, id)) << id;
    EXPECT_EQ(pages.info.reenumeratePort(), 255);
    EXPECT_TRUE(lines(pages.create, create_ctl::kAvailableList).empty());
    EXPECT_FALSE(enabled(pages.create, create_ctl::kCreate));
    EXPECT_TRUE(lines(pages.remove, delete_ctl::kArrayList).empty());
    EXPECT_FALSE(enabled(pages.remove, delete_ctl::kDelete));

    // A hot-plug's redraw keeps it so.
    pages.info.EnableInfoViews();
    pages.info.ShowPhysicalView();
    EXPECT_EQ(control<QTreeWidget>(pages.info, kTree)->topLevelItemCount(), 0);
    EXPECT_FALSE(enabled(pages.info, kChangeSetting));
}

} // namespace
} // namespace kov::test
