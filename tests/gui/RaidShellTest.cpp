// Raid's start-up and main sheet, offscreen on the in-process machine: every way start-up ends,
// the tray, the first paint's check, the menu commands and the swallowed keys.
#include "raid/copy/CopyResume.h"
#include "raid/copy/JournalKeeper.h"
#include "raid/copy/JournalTexts.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/copy/Synchronize.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/pages/ControllerAccess.h"
#include "raid/pages/qt/CCreateRaid.h"
#include "raid/shell/About.h"
#include "raid/shell/RaidApp.h"
#include "raid/shell/SheetHotPlug.h"
#include "raid/shell/ShellTexts.h"
#include "raid/shell/hotplug/DiskEvent.h"
#include "tests/emulator/Messages.h"
#include "tests/gui/DialogRig.h"
#include "tests/support/FakeManagementEvents.h"
#include "tests/support/GuiRig.h"
#include "tests/support/MemoryRegistry.h"
#include "tests/support/MemoryTitles.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <map>
#include <set>
#include <sys/stat.h>

namespace kov::test {
namespace {

using namespace kov::shell;

class RecordingListener final : public DiskEventListenerPort {
public:
    // A start that is set to fail is counted too, so starts tells how often it was tried.
    bool StartDiskEventListener() override {
        ++starts;
        return startSucceeds;
    }
    void StopDiskEventListener() override { ++stops; }
    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;
};

class RecordingNonSync final : public NonSyncOptionPort {
public:
    // Keeps the controller and the number of arrays found, and drops the other details.
    void ShowNonSyncOption(int controller, const NonSyncArrays& found) override {
        shown.push_back({controller, found.count});
    }
    std::vector<std::pair<int, int>> shown;
};

// Describes one controller with empty ports. Family 2 gets four ports and any other value two, and
// instance is slot + 1: controllerJson(1, 4, 0) gives slot 1, instance 2 and two ports. word1 is
// the value the driver-version cases vary.
std::string controllerJson(int slot, int family, std::uint32_t word1) {
    const std::string ports = family == 2 ? "[null, null, null, null]" : "[null, null]";
    // to_string writes decimal, as JSON has no hexadecimal numbers: 0x020A0000 goes out as
    // 34209792.
    return "{\"slot\": " + std::to_string(slot) + ", \"family\": " + std::to_string(family) +
           ", \"instance\": " + std::to_string(slot + 1) + ", \"controllerInfo\": [0, " +
           std::to_string(word1) + ", 0], \"ports\": " + ports + "}";
}

// A RAID 1 on the disks of ports 0 and 1 (4000 and 5000 sectors): each member's configuration
// sector written, then the machine restarted so that the driver reads them.
void putMirrorOnPorts01(EmulatedMachine& m) {
    const std::uint32_t caps[] = {4000, 5000};
    for (int p : {0, 1}) {
        std::array<std::uint8_t, 512> raw{};
        writeRecord(std::span(raw), 0, configSector(kTypeRaid1, {0, 1}, p, 0, 0x30));
        // The sector lies 16 before the end of each disk: 3984 on port 0 and 4984 on port 1.
        ASSERT_TRUE(m.machine().writeDisk({0, p, 0}, caps[p] - 16, raw));
    }
    m.machine().restart();
}

struct ShellFixture {
    explicit ShellFixture(const std::string& machine = "r2-small") : rig(machine) {}

    RaidApp& app() {
        if (!raid)
            raid = std::make_unique<RaidApp>(RaidPorts{rig.services, titles, registry,
                                                       *listenerPort, nonSyncPort,
                                                       [this] { return trayAvailable; }, journal});
        return *raid;
    }
    // Start-up and the sheet on screen, up to the first paint's decision.
    CHighColorPropertySheet& started() {
        EXPECT_TRUE(app().InitInstance());
        CHighColorPropertySheet& sheet = *raid->sheet();
        sheet.start();
        EXPECT_TRUE(waitUntil([&] { return sheet.painted(); }));
        QTest::qWait(20); // the check posted by the first paint
        return sheet;
    }

    GuiRig rig;
    MemoryTitles titles;
    MemoryRegistry registry;
    RecordingListener listener;
    RecordingNonSync nonSync;
    // The program's own: nullptr gives the real option dialog, as in Raid.
    NonSyncOptionPort* nonSyncPort = &nonSync;
    DiskEventListenerPort* listenerPort = &listener;
    // The answer to whether there is a notification area; tests that need the sheet on screen set
    // it to false.
    bool trayAvailable = true;
    // Stays null except in the interrupted-copy test, which must set it before the application is
    // built.
    StoreJournalPort* journal = nullptr;
    // Declared last so that it is destroyed first, while the ports it was given still exist.
    std::unique_ptr<RaidApp> raid;
};

TEST(RaidStartup, ASecondCopyFindsTheFirstByTitleAndEnds) {
    ShellFixture f;
    // The result must be kept: a discarded registration would release the title at once, and
    // start-up would find no first copy.
    auto first = f.titles.announce(kSheetTitle);
    EXPECT_FALSE(f.app().InitInstance());
    EXPECT_EQ(f.rig.boxes.texts(), std::vector<std::string>{kAlreadyOpen});
    EXPECT_EQ(f.rig.boxes.shown().at(0).caption, "Raid");
    EXPECT_EQ(f.rig.boxes.shown().at(0).buttons, MsgButtons::Ok);
    EXPECT_EQ(f.app().inventory(), nullptr); // stopped before discovery
}

TEST(RaidStartup, ASheetInTheTrayStillHoldsItsTitle) {
    ShellFixture f;
    CHighColorPropertySheet& sheet = f.started();
    ASSERT_TRUE(sheet.inTray());
    EXPECT_TRUE(f.titles.exists(kSheetTitle));
    // Ending the application must release the title, or a later start would take it for a running
    // copy.
    f.raid.reset();
    EXPECT_FALSE(f.titles.exists(kSheetTitle));
}

TEST(RaidStartup, NoControllerEndsSilently) {
    ShellFixture f("{\"controllers\": []}");
    EXPECT_FALSE(f.app().InitInstance());
    EXPECT_EQ(f.rig.boxes.count(), 0u);
    EXPECT_EQ(f.app().sheet(), nullptr);
}

// controllers holds ready JSON objects, one per controller; refused says whether InitInstance must
// return false with the message about the old driver.
struct DriverCase {
    const char* name;
    std::vector<std::string> controllers;
    bool refused;
};

class RaidDriverVersion : public ::testing::TestWithParam<DriverCase> {};

TEST_P(RaidDriverVersion, OnlyAllR2SystemsAreTestedAndAnyOldDriverRefuses) {
    const DriverCase& c = GetParam();
    std::string json = "{\"controllers\": [";
    for (std::size_t k = 0; k < c.controllers.size(); ++k)
        json += (k ? ", " : "") + c.controllers[k];
    json += "]}";
    ShellFixture f(json);
    EXPECT_EQ(f.app().InitInstance(), !c.refused);
    if (c.refused)
        EXPECT_EQ(f.rig.boxes.texts(), std::vector<std::string>{kOldR2Driver});
    else
        EXPECT_EQ(f.rig.boxes.count(), 0u);
}

// With family 2 alone, one old driver is enough to refuse: SecondR2Old has 0x020A0000 and then 0.
// A family 4 controller beside it lifts the check: OldR2BesideR4 also holds a 0 but starts.
INSTANTIATE_TEST_SUITE_P(
    Families, RaidDriverVersion,
    ::testing::Values(DriverCase{"OneR2Old", {controllerJson(0, 2, 0)}, true},
                      DriverCase{"OneR2Current", {controllerJson(0, 2, 0x020A0000)}, false},
                      DriverCase{"SecondR2Old",
                                 {controllerJson(0, 2, 0x020A0000), controllerJson(1, 2, 0)},
                                 true},
                      DriverCase{"OldR2BesideR4",
                                 {controllerJson(0, 2, 0), controllerJson(1, 4, 0x020A0000)},
                                 false},
                      DriverCase{"OnlyR4WithZero", {controllerJson(0, 4, 0)}, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RaidSheet, HasItsCaptionIconAndThreePagesWithTheButtonRowCutOff) {
    ShellFixture f;
    f.trayAvailable = false; // keep it on screen
    CHighColorPropertySheet& sheet = f.started();
    EXPECT_EQ(sheet.windowTitle(), "Kov Raid Utility");
    EXPECT_FALSE(sheet.windowIcon().isNull());
    QTabWidget* tabs = sheet.tabs();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Device Information View");
    EXPECT_EQ(tabs->tabText(1), "Create Raid");
    EXPECT_EQ(tabs->tabText(2), "Delete / Rebuild  Raid");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_NE(dynamic_cast<CCreateRaid*>(tabs->widget(1)), nullptr);

    auto* ok = control<QPushButton>(sheet, sheet_ctl::kOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_GE(ok->geometry().top(), sheet.height()); // below the sheet's bottom edge
    EXPECT_LE(tabs->geometry().bottom(), sheet.height());
    EXPECT_EQ(f.listener.starts, 1);
    EXPECT_EQ(f.rig.inventory, nullptr); // the application owns the inventory
    EXPECT_EQ(f.app().inventory()->mainSheet, &sheet);
}

// The failure is not fatal: start-up still succeeds, which started() checks, and the first paint
// still sends the sheet to the tray.
TEST(RaidSheet, AListenerThatCannotStartIsReportedAndTheProgramGoesOn) {
    ShellFixture f;
    f.listener.startSucceeds = false;
    CHighColorPropertySheet& sheet = f.started();
    EXPECT_EQ(f.rig.boxes.texts(), std::vector<std::string>{kListenerFailed});
    EXPECT_EQ(f.rig.boxes.shown().at(0).caption, "Raid");
    EXPECT_TRUE(sheet.painted());
    EXPECT_TRUE(sheet.inTray());
}

TEST(RaidSheet, WithoutNonSyncArraysTheFirstPaintPutsTheSheetIntoTheTray) {
    ShellFixture f;
    CHighColorPropertySheet& sheet = f.started();
    EXPECT_TRUE(sheet.inTray());
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_NE(sheet.tray(), nullptr);
    EXPECT_EQ(sheet.tray()->id(), 131);
    EXPECT_TRUE(f.nonSync.shown.empty());
}

TEST(RaidSheet, WithoutANotificationAreaTheSheetStaysAndItsCloseButtonEndsTheProgram) {
    ShellFixture f;
    f.trayAvailable = false;
    CHighColorPropertySheet& sheet = f.started();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.inTray());
    EXPECT_EQ(sheet.tray(), nullptr);

    // With no tray icon to go back to, closing ends the sheet; in the tray menu test the same call
    // merely hides it. The listener must be stopped exactly once.
    sheet.close();
    EXPECT_TRUE(waitUntil([&] { return sheet.ended(); }));
    EXPECT_EQ(f.listener.stops, 1);
}

TEST(RaidSheet, ANonSyncMirrorOnController0KeepsTheSheetOnScreen) {
    ShellFixture f;
    // A mirror on ports 0 and 1 whose member 1 was pulled and put back: out of step.
    EmulatedMachine& m = f.rig.machine;
    // An ASSERT_ inside the helper leaves just the helper; this wrapper makes the test stop as
    // well.
    ASSERT_NO_FATAL_FAILURE(putMirrorOnPorts01(m));
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false));
    ASSERT_TRUE(m.machine().plug({0, 1, 0}));

    // The application is first built here, after the disks were prepared, so start-up already
    // finds the mirror out of step.
    CHighColorPropertySheet& sheet = f.started();
    EXPECT_FALSE(sheet.inTray());
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_EQ(f.nonSync.shown.size(), 1u);
    // Controller 0, with one array found.
    EXPECT_EQ(f.nonSync.shown[0], std::make_pair(0, 1));
}

// The mirror of putMirrorOnPorts01 with member 1 pulled and put back: out of step.
void putNonSyncMirrorOnPorts01(EmulatedMachine& m) {
    ASSERT_NO_FATAL_FAILURE(putMirrorOnPorts01(m));
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false));
    ASSERT_TRUE(m.machine().plug({0, 1, 0}));
}

// The operator takes a way out of the option dialog: its radio, then OK. Whatever is still
// open afterwards is closed, as the operator would; `stayed` tells whether it was.
void takeWayOut(QWidget& dialog, int radio, bool waitsForReload, bool& stayed) {
    control<QAbstractButton>(dialog, radio)->click();
    control<QAbstractButton>(dialog, nonsync_ctl::kOk)->click();
    stayed = dialog.isVisible();
    if (stayed && !waitsForReload)
        dialog.close();
}

bool anyArrayOutOfStep(const RaidInventory& inventory) {
    for (const ArrayRecord& a : inventory.controllers[0].arrays)
        if (a.exists && a.nonSync)
            return true;
    return false;
}

struct WayOutCase {
    const char* name;
    int radio;
    bool waitsForReload; // a degrade ends the dialog once the controller is back
};

class RaidSheetNonSync : public ::testing::TestWithParam<WayOutCase> {};

// The option dialog the first paint opens shows the sheet's own list of arrays out of step.
// Once its only array is handled, the check that follows empties that list, so the dialog
// ends, without the warning that the array will come back.
TEST_P(RaidSheetNonSync, HandlingTheOnlyArrayEndsTheDialogWithoutTheWarning) {
    const WayOutCase& c = GetParam();
    ShellFixture f;
    f.nonSyncPort = nullptr;
    ASSERT_NO_FATAL_FAILURE(putNonSyncMirrorOnPorts01(f.rig.machine));
    f.rig.boxes.queueAnswer(MsgAnswer::Yes); // the confirmation (START's for a synchronise)
    DialogScript script;
    bool stayed = false;
    script.on(text::kOptionCaption,
              [&](QWidget& d) { takeWayOut(d, c.radio, c.waitsForReload, stayed); });
    if (c.radio == nonsync_ctl::kSynchronize) {
        script.on(text::kSyncCaption,
                  [](QWidget& d) { control<QAbstractButton>(d, sync_ctl::kStart)->click(); });
    }

    CHighColorPropertySheet& sheet = f.started();
    ASSERT_TRUE(waitUntil([&] { return script.done() && !topLevelTitled(text::kOptionCaption); }));
    EXPECT_FALSE(stayed && !c.waitsForReload);
    EXPECT_FALSE(f.rig.shown(text::kPopUpAgain));
    EXPECT_FALSE(f.rig.shown(text::kCannotSynchronize));
    if (c.radio == nonsync_ctl::kSynchronize) {
        EXPECT_TRUE(f.rig.shown(text::kSyncSucceed));
    }
    EXPECT_EQ(sheet.nonSyncArrays().count, 0);
    EXPECT_FALSE(anyArrayOutOfStep(*f.app().inventory()));
}

INSTANTIATE_TEST_SUITE_P(WaysOut, RaidSheetNonSync,
                         ::testing::Values(WayOutCase{"Synchronize", nonsync_ctl::kSynchronize,
                                                      false},
                                           WayOutCase{"Clear", nonsync_ctl::kClear, false},
                                           WayOutCase{"Degrade", nonsync_ctl::kDegrade, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The same through a plug-in: the hot-plug message's check opens the dialog over the sheet's
// list, and the clear's recheck empties it.
TEST(RaidSheet, APlugInsOptionDialogEndsOnceItsOnlyArrayIsCleared) {
    ShellFixture f;
    ASSERT_NO_FATAL_FAILURE(putMirrorOnPorts01(f.rig.machine));
    FakeManagementEvents events;
    SheetHotPlug hotPlug(events);
    f.nonSyncPort = nullptr;
    f.listenerPort = &hotPlug;
    ASSERT_TRUE(f.app().InitInstance());
    CHighColorPropertySheet& sheet = *f.raid->sheet();
    hotPlug.attach(*f.raid->inventory(), sheet);
    sheet.start();
    ASSERT_TRUE(waitUntil([&] { return sheet.inTray(); }));

    ASSERT_TRUE(f.rig.machine.machine().unplug({0, 1, 0}, false));
    ASSERT_TRUE(f.rig.machine.machine().plug({0, 1, 0}));
    f.rig.boxes.queueAnswer(MsgAnswer::Yes);
    DialogScript script;
    bool stayed = false;
    script.on(text::kOptionCaption,
              [&](QWidget& d) { takeWayOut(d, nonsync_ctl::kClear, false, stayed); });
    ASSERT_EQ(events.deliver(FakeManagementObject(1, 0, kDiskPlugIn)), SinkStatus::Ok);
    ASSERT_TRUE(waitUntil([&] { return topLevelTitled("Hot Plug Message") != nullptr; }));
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(stayed);
    EXPECT_FALSE(f.rig.shown(text::kPopUpAgain));
    EXPECT_EQ(sheet.nonSyncArrays().count, 0);
    EXPECT_FALSE(anyArrayOutOfStep(*f.app().inventory()));
    hotPlug.StopDiskEventListener();
}

// A duplicate cut short: the mirror is on the disks, the journal says where the copy was.
// Start-up names it before the first paint; Yes finishes it from there and leaves no journal,
// No leaves disks and journal alone, and a journal whose disk has changed is refused, as is a
// FIFO under a journal's name (named, not waited on).
TEST(RaidStartup, AnInterruptedCopyIsOfferedBeforeTheFirstPaint) {
    enum class Answer { Yes, No, Stale, Fifo };
    for (const Answer answer : {Answer::Yes, Answer::No, Answer::Stale, Answer::Fifo}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ShellFixture f;
        EmulatedMachine& m = f.rig.machine;
        ASSERT_TRUE(m.machine().fillDisk({0, 0, 0}, 77).ok);
        ASSERT_NO_FATAL_FAILURE(putMirrorOnPorts01(m));
        const ControllerRecord& c = f.rig.makeInventory().controllers[0];
        const MemberSlot source = MakeMemberSlot(c, 0);
        const MemberSlot target = MakeMemberSlot(c, 4);
        CopyJournal journal =
            DescribeCopy(c, CopyEngine::Duplicate, std::span(&source, 1), std::span(&target, 1), 0);
        journal.position = 1024;
        if (answer == Answer::Stale)
            journal.disks[1].serial = "ANOTHER-DISK";
        StoreJournalPort store(m.dir() / "state");
        std::string error;
        ASSERT_TRUE(store.save(journal, error)) << error;
        if (answer == Answer::Fifo) {
            const std::filesystem::path file = store.store().pathFor(journal);
            std::filesystem::remove(file);
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        constexpr std::uint32_t kCopied = 4000 - 16;
        std::vector<std::uint8_t> before(kCopied * 512);
        ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, 0, before).ok);
        f.journal = &store;
        if (answer == Answer::Yes)
            f.rig.boxes.queueAnswer(MsgAnswer::Yes);

        f.started();
        ASSERT_GE(f.rig.boxes.count(), 1u);
        const MessageBoxRequest first = f.rig.boxes.shown().at(0);
        std::vector<std::uint8_t> after(before.size()), data(before.size());
        ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, 0, after).ok);
        ASSERT_TRUE(m.machine().readDisk({0, 0, 0}, 0, data).ok);
        if (answer == Answer::Stale || answer == Answer::Fifo) {
            EXPECT_EQ(first.buttons, MsgButtons::Ok);
            EXPECT_NE(first.text.find("can not be finished"), std::string::npos) << first.text;
            EXPECT_NE(
                first.text.find(answer == Answer::Stale ? "ANOTHER-DISK" : "not a regular file"),
                std::string::npos)
                << first.text;
        } else {
            EXPECT_EQ(first.text,
                      FormatText(journal_text::kFinishQuestion, DescribeJournal(journal).c_str()));
            EXPECT_EQ(first.caption, "Confirming Message");
            EXPECT_EQ(first.buttons, MsgButtons::YesNo);
        }
        if (answer == Answer::Yes) {
            EXPECT_TRUE(f.rig.shown(duplicate::kSucceeded));
            EXPECT_TRUE(store.store().list().empty());
            // From the journaled sector on the target holds the source; below it the copy
            // was not done again.
            EXPECT_TRUE(
                std::equal(after.begin() + 1024 * 512, after.end(), data.begin() + 1024 * 512));
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + 1024 * 512, before.begin()));
        } else {
            EXPECT_EQ(store.store().list().size(), 1u);
            EXPECT_TRUE(after == before);
        }
    }
}

TEST(RaidSheet, TrayMenuShowsTheSheetOpensOneAboutAndExits) {
    ShellFixture f;
    CHighColorPropertySheet& sheet = f.started();
    ASSERT_TRUE(sheet.inTray());

    // Double click = the default item, "&SATA Info".
    sheet.tray()->onTrayNotification(131, CSystemTray::Notification::LeftDoubleClick);
    ASSERT_TRUE(waitUntil([&] { return sheet.isVisible(); }));
    EXPECT_FALSE(sheet.inTray());
    EXPECT_EQ(sheet.tray(), nullptr);

    // Closing puts it back.
    sheet.close();
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_NE(sheet.tray(), nullptr);

    // "&About" twice: one About window.
    QMenu* menu = sheet.tray()->menu();
    menu->actions().at(1)->trigger();
    menu->actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return topLevelTitled("About Raid") != nullptr; }));
    QTest::qWait(20);
    int abouts = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        abouts += w->isVisible() && w->windowTitle() == "About Raid";
    EXPECT_EQ(abouts, 1);
    About* about = sheet.aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->parentWidget(), nullptr);
    EXPECT_EQ(control<QLabel>(*about, about_ctl::kVersion)->text(),
              "Kov Windows Raid Version 2.02");

    // "&Exit": icon and About gone, listener stopped, the sheet ends.
    sheet.tray()->menu()->actions().at(3)->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet.ended(); }));
    EXPECT_EQ(sheet.tray(), nullptr);
    EXPECT_EQ(sheet.aboutWindow(), nullptr);
    EXPECT_EQ(topLevelTitled("About Raid"), nullptr);
    EXPECT_EQ(f.listener.stops, 1);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(RaidSheet, ReturnAndEscapeDoNothingOnAnyPageOrWindow) {
    ShellFixture f;
    // Without this the first paint would hide the sheet in the tray, and the visibility checks
    // below would mean nothing.
    f.trayAvailable = false;
    CHighColorPropertySheet& sheet = f.started();
    ASSERT_TRUE(sheet.isVisible());
    for (int page = 0; page < 3; ++page) {
        sheet.tabs()->setCurrentIndex(page);
        // Each key is sent to the page, to the sheet and to the native window, because these enter
        // Qt's event handling at different points and a block at one could miss the others.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(sheet.tabs()->currentWidget(), key);
            QTest::keyClick(&sheet, key);
            QTest::keyClick(sheet.windowHandle(), key); // as the window system delivers it
        }
    }
    // A close that was merely queued by a key would take effect during this wait and be seen by
    // the checks below.
    QTest::qWait(20);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.ended());

    sheet.OnCommand(kCmdAbout);
    ASSERT_NE(sheet.aboutWindow(), nullptr);
    QTest::keyClick(sheet.aboutWindow(), Qt::Key_Escape);
    QTest::keyClick(sheet.aboutWindow(), Qt::Key_Return);
    EXPECT_TRUE(sheet.aboutWindow()->isVisible());
}

} // namespace
} // namespace kov::test
