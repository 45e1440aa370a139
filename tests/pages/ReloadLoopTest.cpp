// The one-second reload after a change, while the driver keeps the controller closed and once
// it opens again; what the reload tells the open pages.
#include "raid/pages/EventLoop.h"
#include "raid/pages/ReloadTarget.h"
#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

namespace kov::test {
namespace {

// One object plays all four pages, so the single list also keeps the order of calls between
// different pages.
struct RecordingHooks : CreatePageHooks, DeletePageHooks, InfoPageHooks, MainSheetHooks {
    std::vector<std::string> calls;
    void ResetCreatePage() override { calls.push_back("ResetCreatePage"); }
    void RefreshDeletePage() override { calls.push_back("RefreshDeletePage"); }
    void EnableInfoViews() override { calls.push_back("EnableInfoViews"); }
    void ShowPhysicalView() override { calls.push_back("ShowPhysicalView"); }
    void CheckNonSync(int controller) override {
        calls.push_back("CheckNonSync " + std::to_string(controller));
    }
};

using ReloadLoopTest = PagesFixture;

TEST_F(ReloadLoopTest, TicksEverySecondUntilTheControllerOpensAgain) {
    RecordingHooks hooks;
    inventory->createPage = &hooks;
    inventory->deletePage = &hooks;
    inventory->infoPage = &hooks;
    inventory->mainSheet = &hooks;
    inventory->createPageOpen = 1;
    inventory->deletePageOpen = 0; // not open: not redrawn

    // From here the driver takes up written sectors only at completeRefreshes(), which keeps the
    // controller closed for as long as the test wants.
    machine.useManualRefresh();
    const CreateRequest r = pageRequest(*inventory, kTypeJbod, {0, 4});
    ASSERT_EQ(CreateArray(*inventory, r), CreateResult::Created);

    // Virtual time lets the test state exact moments, such as 6000 ms below, without waiting for
    // them.
    EventLoop loop(EventLoop::Time::Virtual);
    ReloadTarget reload(loop, *inventory);
    int reloaded = 0;
    reload.loop().setOnReloaded([&](int) { ++reloaded; });
    reload.loop().start(0);

    // The condition is never true, so the loop runs the full 5.5 s: ticks fall at 1, 2, 3, 4 and 5
    // s, and the sixth is still due.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(5500));
    EXPECT_EQ(reload.loop().ticks(), 5);
    EXPECT_TRUE(reload.loop().running());
    EXPECT_TRUE(loop.timerActive(reload, kRefreshTimerId));
    EXPECT_TRUE(hooks.calls.empty());
    // The disk stays marked and the new array unseen: a failed attempt leaves the inventory's
    // records as they were.
    EXPECT_EQ(disk(0).configDirty, 1);
    EXPECT_LT(arrayWithSet(0x10), 0);

    machine.completeRefreshes();
    EXPECT_TRUE(
        loop.runUntil([&] { return !reload.loop().running(); }, std::chrono::milliseconds(1500)));
    // The clock stood at 5500 ms, so the next tick comes at 6000 ms, inside the 1500 ms allowed,
    // and it is the one that succeeds.
    EXPECT_EQ(reload.loop().ticks(), 6);
    EXPECT_EQ(loop.now(), std::chrono::milliseconds(6000));
    EXPECT_FALSE(loop.timerActive(reload, kRefreshTimerId));
    EXPECT_EQ(reloaded, 1);
    // RefreshDeletePage is absent although its hook is set, because deletePageOpen is 0.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"ResetCreatePage", "EnableInfoViews",
                                                     "ShowPhysicalView", "CheckNonSync 0"}));
    EXPECT_GE(arrayWithSet(0x10), 0);
    EXPECT_EQ(disk(0).configDirty, 0);
    EXPECT_EQ(controller().singleDiskCount, 2);
    EXPECT_EQ(controller().arrayCount, 1);
    EXPECT_EQ(controller().handle, 0u);
}

// The reload gives up, with a box, once the driver has not re-read the disks within the bound
// and at once when the machine is lost; both leave the loop stopped as not reloaded.
class ReloadGiveUp : public PagesFixture, public ::testing::WithParamInterface<bool> {};

// The parameter picks the way to give up: false lets the time run out, true cuts the connection
// after three ticks.
TEST_P(ReloadGiveUp, AtTheBoundOrWhenTheMachineIsLost) {
    const bool lose = GetParam();
    machine.useManualRefresh();
    const CreateRequest r = pageRequest(*inventory, kTypeJbod, {0, 4});
    ASSERT_EQ(CreateArray(*inventory, r), CreateResult::Created);
    EventLoop loop(EventLoop::Time::Virtual);
    // The bound of 10 s gives both the tenth tick as the last one and the "within 10 s" in the
    // message.
    ReloadTarget reload(loop, *inventory, std::chrono::seconds(10));
    int reloaded = 0;
    reload.loop().setOnReloaded([&](int) { ++reloaded; });
    reload.loop().start(0);
    loop.runUntil([] { return false; }, std::chrono::milliseconds(3500));
    ASSERT_TRUE(reload.loop().running());
    // At 3500 ms three ticks have passed. The loss is noticed at the next one, hence 4 ticks
    // instead of 10.
    if (lose)
        gate.loseNow();
    ASSERT_TRUE(loop.runUntil([&] { return !reload.loop().running(); }));
    EXPECT_TRUE(reload.loop().gaveUp());
    EXPECT_EQ(reloaded, 0);
    EXPECT_EQ(reload.loop().ticks(), lose ? 4 : 10);
    EXPECT_FALSE(loop.timerActive(reload, kRefreshTimerId));
    const std::string text =
        lose ? "The connection to the machine is lost: " + std::string(GateIo::kLost) +
                   ".\nThe configuration sectors were written as far as they could be; the "
                   "driver takes them up when the machine runs again."
             : "The driver did not re-read the configuration within 10 s.\nThe "
               "configuration sectors are written; the driver takes them up at its next "
               "refresh.";
    // Exactly one box: the ticks that merely found the controller closed must not have shown any.
    ASSERT_EQ(box.count(), 1u);
    EXPECT_EQ(box.texts().back(), text);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReloadGiveUp, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "MachineLost" : "Bound"; });

TEST_F(ReloadLoopTest, ClosedControllerChangesNothing) {
    machine.useManualRefresh();
    const CreateRequest r = pageRequest(*inventory, kTypeRaid1, {0, 4});
    ASSERT_EQ(CreateArray(*inventory, r), CreateResult::Created);
    // Counted after the creation, so the comparison below shows the effect of the refresh alone.
    const std::uint8_t singles = controller().singleDiskCount;
    // Called directly, without a loop: false means the controller could not be reloaded yet, and
    // the disk keeps its mark for a later attempt.
    EXPECT_FALSE(RefreshAfterChange(*inventory));
    EXPECT_EQ(controller().singleDiskCount, singles);
    EXPECT_EQ(disk(4).configDirty, 1);
    EXPECT_EQ(controller().handle, 0u);
}

// "mixed": an R4 (controller 0) and an R2 (controller 1), each with single disks.
struct TwoControllerReload : PagesFixture {
    TwoControllerReload() : PagesFixture("mixed") {}
};

TEST_F(TwoControllerReload, EachChangedControllerIsReloadedAndOnlyTheShownOneRedraws) {
    RecordingHooks hooks;
    inventory->createPage = &hooks;
    inventory->createPageOpen = 1;
    inventory->mainSheet = &hooks;
    machine.useManualRefresh();
    for (int i : {0, 1}) {
        // Selecting the controller first directs the change at it, as its reloadPending shows
        // after the creation.
        inventory->selectedController = static_cast<std::uint8_t>(i);
        const CreateRequest r = pageRequest(*inventory, kTypeJbod, {0, 4});
        ASSERT_EQ(CreateArray(*inventory, r), CreateResult::Created);
        EXPECT_EQ(inventory->controllers[i].reloadPending, 1);
    }
    EventLoop loop(EventLoop::Time::Virtual);
    ReloadTarget reload(loop, *inventory);
    std::vector<int> reloaded;
    reload.loop().setOnReloaded([&](int i) { reloaded.push_back(i); });
    reload.loop().start(0);
    reload.loop().start(1); // joins the wait
    // Changed after both waits began: the page calls follow the selection at the time of the
    // reload, not at the start.
    inventory->selectedController = 1;

    // Two ticks pass with both controllers waiting. The third, at 3000 ms, finds them open and
    // reloads them in the order 0, 1.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_TRUE(reload.loop().waiting(0));
    EXPECT_TRUE(reload.loop().waiting(1));
    machine.completeRefreshes();
    EXPECT_TRUE(
        loop.runUntil([&] { return !reload.loop().running(); }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(reloaded, (std::vector<int>{0, 1}));
    for (int i : {0, 1}) {
        EXPECT_EQ(inventory->controllers[i].reloadPending, 0) << i;
        EXPECT_EQ(inventory->controllers[i].arrayCount, 1) << i;
    }
    // Controller 0 was reloaded too but caused no page call. The info page's calls are missing
    // because this test sets no infoPage.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"ResetCreatePage", "CheckNonSync 1"}));
}

TEST_F(ReloadLoopTest, DestroyingTheOwnerStopsTheTimer) {
    EventLoop loop(EventLoop::Time::Virtual);
    int reloads = 0;
    {
        // This constructor takes the reload step itself. It reports success only from the 101st
        // call on, so the wait is still running when the owner goes.
        ReloadTarget reload(loop, [&](int) { return ++reloads > 100; });
        reload.loop().start(0);
        loop.runUntil([] { return false; }, std::chrono::milliseconds(2500));
        EXPECT_EQ(reloads, 2);
    }
    // A timer left alive would tick five more times by 7500 ms and bring the count to 7.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(5000));
    EXPECT_EQ(reloads, 2);
}

} // namespace
} // namespace kov::test
