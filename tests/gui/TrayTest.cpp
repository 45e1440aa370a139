// The tray component: menu by identifier, default item, double click, other notifications,
// and the desktop without a notification area.
#include "widgets/CSystemTray.h"
#include "widgets/Resources.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace kov {
namespace {

// Exercises the tray component without a real notification area by handing it a probe that claims
// one exists. A test plays the desktop's part by calling onTrayNotification with an identifier and
// a notification, and reads the menu, the tooltip or the command numbers that the target's
// callback collected. Commands are posted and not delivered inside the call, so settle() must run
// the event loop before the collected list means anything. Creation with a probe that refuses, and
// with the real one, is covered at the end.
struct TrayFixture : ::testing::Test {
    QWidget target;
    std::vector<int> commands;
    CSystemTray tray{[] {
        return true;
    }};

    void SetUp() override {
        // The callback appends to the fixture's list, so the order and number of the commands can
        // be compared as well as their values.
        tray.setTargetWnd(&target, [this](int id) { commands.push_back(id); });
        // The last argument, 131, is the identifier that later notifications must carry, and it
        // also decides which menu the icon gets.
        ASSERT_TRUE(tray.create(nullptr, 0xC000, "Kov Raid Application V2.02",
                                resourceIcon(ResourceSet::Raid, 128), 131));
    }
    // Commands arrive posted, as menu commands do.
    void settle() { QTest::qWait(20); }
};

TEST_F(TrayFixture, RightButtonShowsMenu131WithItsFirstItemAsDefault) {
    tray.onTrayNotification(131, CSystemTray::Notification::RightButtonUp);
    QMenu* menu = tray.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"&SATA Info", "&About", "-", "&Exit"}));
    EXPECT_EQ(menu->defaultAction(), menu->actions().front());
    EXPECT_EQ(tray.icon()->toolTip(), "Kov Raid Application V2.02");

    // Index 3 counts the separator too, so this is the Exit item, whose command is 32774.
    menu->actions().at(3)->trigger();
    settle();
    EXPECT_EQ(commands, (std::vector<int>{32774}));
    menu->hide();
}

TEST_F(TrayFixture, DoubleClickSendsTheDefaultCommandAndOtherNotificationsDoNothing) {
    tray.onTrayNotification(131, CSystemTray::Notification::LeftDoubleClick);
    tray.onTrayNotification(131, CSystemTray::Notification::Other);
    tray.onTrayNotification(179, CSystemTray::Notification::LeftDoubleClick); // not ours
    tray.onTrayNotification(179, CSystemTray::Notification::RightButtonUp);
    settle();
    // Four notifications leave exactly one command: the double click on 131 sends 32773, the
    // default item's number, while the two for 179 carry a foreign identifier and are dropped.
    EXPECT_EQ(commands, (std::vector<int>{32773}));
    EXPECT_FALSE(tray.menu()->isVisible());
}

TEST_F(TrayFixture, ACommandHandlerMayDestroyTheIcon) {
    std::unique_ptr<CSystemTray> owned = std::make_unique<CSystemTray>([] { return true; });
    // The handler destroys the very object that is delivering the command, so the delivery must
    // not touch the icon after the callback returns.
    owned->setTargetWnd(&target, [&](int) { owned.reset(); });
    ASSERT_TRUE(owned->create(nullptr, 0, "tip", QIcon(), 131));
    owned->onTrayNotification(131, CSystemTray::Notification::LeftDoubleClick);
    // The command is posted, so the icon is still there when the notification call returns; the
    // handler gets up to two seconds to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return owned == nullptr; }, 2000));
}

TEST_F(TrayFixture, DestroyRemovesTheIconAtOnce) {
    tray.destroy();
    EXPECT_FALSE(tray.exists());
    // A notification may still arrive after the icon has gone, and it must send nothing.
    tray.onTrayNotification(131, CSystemTray::Notification::LeftDoubleClick);
    settle();
    EXPECT_TRUE(commands.empty());
}

TEST(Tray, WithoutNotificationAreaCreateFailsAndShowsNothing) {
    CSystemTray tray([] { return false; });
    EXPECT_FALSE(tray.create(nullptr, 0, "tip", QIcon(), 131));
    EXPECT_FALSE(tray.exists());
    // The offscreen platform has none either: the real probe says so.
    CSystemTray real;
    // Comparing with Qt's own answer lets the check hold on a desktop that does have a
    // notification area.
    EXPECT_EQ(real.create(nullptr, 0, "tip", QIcon(), 131),
              QSystemTrayIcon::isSystemTrayAvailable());
}

TEST(Tray, TheMonitorsMenu179StartsWithDeviceInformation) {
    QWidget target;
    std::vector<int> commands;
    CSystemTray tray([] { return true; });
    tray.setTargetWnd(&target, [&](int id) { commands.push_back(id); });
    ASSERT_TRUE(tray.create(nullptr, 0, "Kov Hot Plug Application", QIcon(), 179));
    // With 179 the icon takes another menu, and its default command follows that menu's first
    // item.
    EXPECT_EQ(tray.defaultCommand(), 32771);
    EXPECT_EQ(tray.menu()->actions().front()->text(), "Device &Iformation");
}

} // namespace
} // namespace kov
