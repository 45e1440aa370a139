// The non-sync option dialog's logic without a window: the three ways out and what each leaves
// on the disks, the questions first, and what the dialog says when it goes.
#include "raid/copy/NonSyncOption.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/pages/ConfirmedTargets.h"
#include "tests/rebuild/RebuildRig.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

// Records what the dialog shows; the Synchronize dialog answers with a fixed clearRequested.
class OptionView final : public NonSyncOptionView {
public:
    explicit OptionView(ScriptedMessageBox& boxes) : boxes_(boxes) {}
    void fillCombo(const std::vector<ListItem>& items) override { combo = items; }
    void setText(int control, const std::string& text) override { texts[control] = text; }
    void clearRadios() override { ++radiosCleared; }
    MsgAnswer showMessage(const MessageBoxRequest& request) override {
        return boxes_.show(request);
    }
    bool runSynchronize(int array, const SyncPairs&) override {
        synchronised.push_back(array);
        return syncClears;
    }
    void endDialog() override { ended = true; }

    std::vector<ListItem> combo;
    std::map<int, std::string> texts;
    int radiosCleared = 0;
    std::vector<int> synchronised;
    bool syncClears = true;
    bool ended = false;

private:
    ScriptedMessageBox& boxes_;
};

// What the main window's check opens while the dialog under test is open: nothing, it only
// counts (the nested option dialog of the real program).
class CountingPort final : public NonSyncOptionPort {
public:
    void ShowNonSyncOption(int, const NonSyncArrays&) override { ++shown; }
    int shown = 0;
};

struct OptionRig : RebuildRig {
    // Two mirrors, ports 0+1 and 2+3, each with one half pulled and returned: both out of step.
    OptionRig() {
        for (auto ports : {std::vector<int>{0, 1}, std::vector<int>{2, 3}}) {
            const int a = create(kTypeRaid1, ports);
            EXPECT_GE(a, 0);
            EXPECT_TRUE(m().unplug(at(ports[1]), false).ok);
            EXPECT_TRUE(m().plug(at(ports[1])).ok);
        }
        inventory->mapPhysicalDrive(0);
        inventory->refreshController(0, false);
        inventory->mainSheet = &check;
        EXPECT_TRUE(check.Check(0));
        EXPECT_EQ(check.found().count, 2);
        port.shown = 0;
    }
    std::unique_ptr<NonSyncOption> open() {
        auto option = std::make_unique<NonSyncOption>(
            *inventory, view, [this](TimerTarget& t) { return loop.timersFor(t); },
            [this](int c) { return RefreshAfterChange(*inventory, c); }, 0, check.found());
        option->initialise();
        return option;
    }

    CountingPort port;
    NonSyncCheck check{*inventory, port};
    OptionView view{boxes};
};

TEST(NonSyncOption, ListsTheArraysAndResetsTheChoiceWhenAnotherIsSelected) {
    OptionRig rig;
    auto option = rig.open();
    ASSERT_EQ(rig.view.combo.size(), 2u);
    EXPECT_EQ(option->option(), kChooseNone);
    EXPECT_EQ(rig.view.texts[nonsync_ctl::kStatement], text::kOptionStatements[kChooseNone]);
    EXPECT_EQ(rig.view.texts[nonsync_ctl::kTitle], text::kOptionTitle);
    const std::string model(rig.disk(0).model.data());
    EXPECT_EQ(rig.view.texts[nonsync_ctl::kMembers],
              model + "  (SATA-1)\r\n" + std::string(rig.disk(1).model.data()) + "  (SATA-2)\r\n");

    option->chooseOption(kChooseClear);
    EXPECT_EQ(rig.view.texts[nonsync_ctl::kStatement], text::kOptionStatements[kChooseClear]);
    option->comboSelected(1);
    EXPECT_EQ(option->option(), kChooseNone);
    EXPECT_EQ(rig.view.radiosCleared, 1);
    EXPECT_EQ(option->selectedArray(), rig.view.combo[1].disk);
    option->comboSelected(1); // the same item again changes nothing
    EXPECT_EQ(rig.view.radiosCleared, 1);

    option->ok();
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{text::kSelectOption});
    option->destroy();
    EXPECT_EQ(rig.boxes.texts().back(), text::kPopUpAgain);
}

TEST(NonSyncOption, ClearAsksThenClearsTheMarksAndRefillsWithTheOtherArray) {
    OptionRig rig;
    auto option = rig.open();
    const int first = rig.view.combo[0].disk;
    const std::string name(rig.array(first).name.data());
    option->chooseOption(kChooseClear);
    option->ok(); // answered No: nothing changes
    EXPECT_TRUE(rig.array(first).nonSync);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    option->ok();
    const auto shown = rig.boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, FormatText(text::kClearConfirm, name.c_str(), name.c_str()));
    EXPECT_EQ(shown[1].caption, "Confirming Message");
    EXPECT_FALSE(rig.array(first).nonSync);
    EXPECT_EQ(rig.check.found().count, 1);
    EXPECT_EQ(rig.port.shown, 1); // the recheck found the other array
    ASSERT_EQ(rig.view.combo.size(), 1u);
    EXPECT_NE(rig.view.combo[0].disk, first);
    EXPECT_FALSE(rig.view.ended);
    for (int port : {0, 1})
        EXPECT_EQ(rig.configOf(port).nonSync, 0) << port;
}

TEST(NonSyncOption, SynchroniseClearsWhenTheDialogAsksAndEndsWhenNoneRemain) {
    OptionRig rig;
    auto option = rig.open();
    for (bool clears : {false, true, true}) {
        rig.view.syncClears = clears;
        option->chooseOption(kChooseSync);
        option->ok();
    }
    EXPECT_EQ(rig.view.synchronised.size(), 3u);
    EXPECT_EQ(rig.check.found().count, 0);
    EXPECT_TRUE(rig.view.ended);
    rig.boxes.clear();
    option->destroy();
    EXPECT_TRUE(rig.boxes.texts().empty()); // nothing left to warn about
}

TEST(NonSyncOption, DegradeDissolvesTheMirrorAndEndsAfterTheReload) {
    OptionRig rig;
    rig.machine.useManualRefresh();
    auto option = rig.open();
    const int first = rig.view.combo[0].disk;
    option->chooseOption(kChooseDegrade);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    option->ok();
    const std::string name(rig.array(first).name.data());
    EXPECT_EQ(rig.boxes.shown()[0].text, FormatText(text::kDegradeRaid1Confirm, name.c_str()));
    // The driver is still re-reading: the reload keeps waiting.
    EXPECT_FALSE(rig.loop.runUntil([&] { return rig.view.ended; }, std::chrono::seconds(5),
                                   std::chrono::milliseconds(50)));
    rig.machine.completeRefreshes();
    EXPECT_TRUE(rig.loop.runUntil([&] { return rig.view.ended; }, std::chrono::seconds(5)));
    EXPECT_EQ(rig.arrayOf(0), -1);
    EXPECT_EQ(rig.arrayOf(1), -1);
}

// A member leaves while the degrade's question is open: the mirror is no more the one
// confirmed, and nothing is written.
TEST(NonSyncOption, DegradeOfAMirrorThatChangedUnderTheQuestionWritesNothing) {
    OptionRig rig;
    auto option = rig.open();
    const int first = rig.view.combo[0].disk;
    const std::string name(rig.array(first).name.data());
    const auto sector = rig.readDisk(0, rig.disk(0).configLba, 1);
    option->chooseOption(kChooseDegrade);
    rig.pullWhileShowing(FormatText(text::kDegradeRaid1Confirm, name.c_str()), 1);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    option->ok();
    EXPECT_EQ(rig.boxes.texts().back(), kTargetsChanged);
    EXPECT_EQ(rig.readDisk(0, rig.disk(0).configLba, 1), sector);
    EXPECT_FALSE(rig.view.ended);
}

} // namespace
} // namespace kov::test
