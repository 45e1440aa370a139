// The GUI rig itself: what the window tests rely on.
#include "tests/support/GuiRig.h"

#include <QLabel>
#include <QPushButton>

namespace kov::test {
namespace {

TEST(GuiRig, FindsControlsByIdAndRunsTimersOnTheWindowThread) {
    GuiRig rig;
    ASSERT_TRUE(rig.machine.ok());
    EXPECT_EQ(rig.makeInventory().controllerCount, 1);

    QWidget page;
    auto* label = new QLabel("Create Raid", &page);
    label->setObjectName("1006");
    EXPECT_EQ(control<QLabel>(page, 1006), label);
    // The id alone is not enough: a control of another type gives null, just as an unknown id
    // does.
    EXPECT_EQ(control<QPushButton>(page, 1006), nullptr);
    EXPECT_EQ(control(page, 1007), nullptr);

    struct Target : TimerTarget {
        int ticks = 0;
        void onTimer(TimerId) override { ++ticks; }
    } target;
    auto timers = rig.makeTimers(target);
    timers->startTimer(15, std::chrono::milliseconds(1));
    // Two ticks, not one, prove that the timer repeats.
    EXPECT_TRUE(waitUntil([&] { return target.ticks >= 2; }));
    bool ran = false;
    // The posted call runs from the event loop, which waitUntil keeps turning.
    rig.window.post([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

} // namespace
} // namespace kov::test
