// Hot-plug notices in the window: events delivered by the management service's thread reach
// the window thread, bring the window out of the tray and show one message dialog at a time.
#include "raid/shell/hotplug/HotPlugNotices.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/shell/hotplug/MSGDlg.h"
#include "tests/gui/DialogRig.h"
#include "tests/support/FakeManagementEvents.h"
#include "widgets/StyledLabel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace kov::test {
namespace {

constexpr std::uint64_t kArraySeed = 23;

struct NoticesRig : DialogRig {
    NoticesRig()
        : port(env()), check(*inventory, port),
          notices(*inventory, events,
                  {[this] { ++restores; }, [this](int c) { return check.Check(c); }, nullptr},
                  [](TimerTarget& t) { return makeQtWindowTimers(t); }) {
        inventory->mainSheet = &check;
    }
    bool dialogShows(const QString& title) {
        return waitUntil([&] {
            return notices.messageDialog() != nullptr && notices.messageDialog()->isVisible() &&
                   notices.messageDialog()->titleText() == title;
        });
    }

    FakeManagementEvents events;
    QtNonSyncOptionPort port;
    NonSyncCheck check;
    int restores = 0;
    HotPlugNotices notices;
};

TEST(HotPlugNotices, PlugOutThenPlugInReplaceTheDialogAndCheckTheMirror) {
    NoticesRig rig;
    std::uint32_t filled = 0;
    ASSERT_GE(rig.create(kTypeRaid1, {1, 2}, kArraySeed, filled), 0);
    const int setNumber = rig.disk(2).configSetId & 0xF;
    ASSERT_TRUE(rig.notices.StartDiskEventListener());

    ASSERT_TRUE(rig.m().unplug(DialogRig::at(2), false).ok);
    ASSERT_EQ(rig.events.deliver(FakeManagementObject(2, 0, kDiskPlugOut)), SinkStatus::Ok);
    ASSERT_TRUE(rig.dialogShows("SATA 3  plug out !"));
    QPointer<MSGDlg> first = rig.notices.messageDialog();
    EXPECT_EQ(first->windowTitle(), "Hot Plug Message");
    EXPECT_EQ(first->noteText().toStdString(),
              " Plugged out  disk is a member of KovRaid1_Set " + std::to_string(setNumber) +
                  ".\n After this action, you may cause a BROKEN MIRROR set !\n If this "
                  "situation occur, don't worry . It still was an valid raid.");
    auto* title = control<StyledLabel>(*first, msgdlg_ctl::kTitle);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textColour(), QColor(0, 0, 255));
    EXPECT_TRUE(title->bold());
    EXPECT_EQ(title->labelFont().family(), "Comic Sans MS");
    EXPECT_EQ(rig.restores, 1);

    // The returned half is out of step now: the plug-in's check shows the option dialog, which
    // the operator closes; then the dialog describes the disk.
    DialogScript script;
    script.on(text::kOptionCaption, [](QWidget& d) { d.close(); });
    ASSERT_TRUE(rig.m().plug(DialogRig::at(2)).ok);
    ASSERT_EQ(rig.events.deliver(FakeManagementObject(2, 0, kDiskPlugIn)), SinkStatus::Ok);
    ASSERT_TRUE(rig.dialogShows("SATA 3  plug in !"));
    EXPECT_TRUE(first.isNull()); // replaced, not stacked
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(rig.shown(text::kPopUpAgain));
    EXPECT_TRUE(rig.notices.messageDialog()->noteText().startsWith(" HD Name :  "));
    EXPECT_EQ(rig.restores, 2);

    // OK hides the dialog; it stays until the next event replaces it.
    control<QPushButton>(*rig.notices.messageDialog(), msgdlg_ctl::kOk)->click();
    EXPECT_FALSE(rig.notices.messageDialog()->isVisible());

    rig.notices.StopDiskEventListener();
    EXPECT_EQ(rig.events.cancels, 1);
    EXPECT_EQ(rig.events.deliver(FakeManagementObject(2, 0, kDiskPlugOut)), std::nullopt);
}

TEST(HotPlugNotices, UnreadableEventShowsTheDataErrorAndNoDialog) {
    NoticesRig rig;
    ASSERT_TRUE(rig.notices.StartDiskEventListener());
    FakeManagementObject broken(1, 0, kDiskPlugIn);
    broken.values.erase("Option");
    EXPECT_EQ(rig.events.deliver(broken), SinkStatus::InvalidParameter);
    EXPECT_TRUE(waitUntil([&] { return rig.shown(text::kWmiDataError); }));
    EXPECT_EQ(rig.notices.messageDialog(), nullptr);
    EXPECT_EQ(rig.restores, 0);
}

} // namespace
} // namespace kov::test
