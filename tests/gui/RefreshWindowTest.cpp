// The three pages around a configuration change: a change reloads the controller it was made
// on whichever one the pages show meanwhile.
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/pages/qt/DeleteRaid.h"
#include "raid/pages/qt/ViewInfo.h"

#include "raid/pages/CreateMessages.h"
#include "tests/gui/PagesGuiRig.h"

namespace kov::test {
namespace {

constexpr int kControllerList = 1000;
constexpr int kAvailable = 1015, kAdd = 1018, kCreate = 1;
constexpr int kArrayList = 1036, kStatus = 1046, kDelete = 1;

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
        auto* available = control<QListWidget>(create, kAvailable);
        for (int disk : disks) {
            int row = 0;
            while (row < available->count() &&
                   available->item(row)->data(Qt::UserRole).toInt() != disk)
                ++row;
            ASSERT_LT(row, available->count()) << "disk " << disk;
            available->setCurrentRow(row);
            click(create, kAdd);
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
    click(pages.create, kCreate);
    ASSERT_TRUE(pages.create.reloadRunning());

    // The user turns to the R2 while the driver re-reads the R4's sectors.
    pages.chooseController(1);
    EXPECT_EQ(lines(pages.create, kAvailable).size(), 4u);
    rig.machine.completeRefreshes();
    ASSERT_TRUE(waitUntil([&] { return !pages.create.reloadRunning(); }));
    EXPECT_TRUE(hasArrayWithSet(controller(0), 0x10));
    EXPECT_EQ(controller(0).singleDiskCount, 0);
    EXPECT_EQ(controller(0).reloadPending, 0);
    EXPECT_EQ(controller(0).reloadPending, 0);
    EXPECT_EQ(lines(pages.create, kAvailable).size(), 4u); // the R2's page was left as it was

    pages.chooseController(0);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{CreateOnlyConfirmation(kTypeJbod)});
    EXPECT_TRUE(lines(pages.create, kAvailable).empty());
    EXPECT_EQ(lines(pages.remove, kArrayList), std::vector<std::string>{"[ 1 ] : KovJBOD_SET0"});
    EXPECT_EQ(text(pages.remove, kStatus), "Normal JBOD");
}

} // namespace
} // namespace kov::test
