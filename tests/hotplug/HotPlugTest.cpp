// Hot-plug notices without a window: the listener's steps and their failures, the sink's
// indicate rules, the dialog's texts for every option, and the handler's steps on virtual
// window timers against the emulated machine.
#include "raid/shell/hotplug/DiskEventListener.h"
#include "raid/shell/hotplug/DiskEventSink.h"
#include "raid/shell/hotplug/DiskEventTexts.h"
#include "raid/shell/hotplug/HandleDiskEvent.h"
#include "tests/rebuild/RebuildRig.h"
#include "tests/support/FakeManagementEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {
namespace {

// --- listener ------------------------------------------------------------------------------

struct ListenerCase {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters and digits.
    const char* name;
    // Applied to the fake before the listener is built. An empty function leaves the fake as it
    // is, for the case that succeeds.
    std::function<void(FakeManagementEvents&)> fault;
    int uninitializeCalls; // at the failed start
    bool subscribed;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the bytes of the struct.
void PrintTo(const ListenerCase& c, std::ostream* os) {
    *os << c.name;
}

class ListenerSteps : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(ListenerSteps, EachFailedStepRefusesAndReleasesWhatItMust) {
    FakeManagementEvents events;
    ScriptedMessageBox boxes;
    DiskEventFields fields;
    GetParam().fault(events);
    DiskEventListener listener(events, boxes, nullptr, fields, [] {});
    EXPECT_EQ(listener.StartDiskEventListener(), GetParam().subscribed);
    EXPECT_EQ(events.subscribed(), GetParam().subscribed);
    // Counted before the stop below, so it shows what the start itself released: once when the
    // locator or the namespace fails, and not at all in the other four cases.
    EXPECT_EQ(events.uninitializeCalls, GetParam().uninitializeCalls);
    // Called after a refused start too: stopping must be possible from whatever point the start
    // reached, and must leave no subscription behind.
    listener.StopDiskEventListener();
    EXPECT_FALSE(events.subscribed());
}

// One case without a fault and five that each break a single step, so a wrong result points at
// that step. The function at the end takes the test's name from the case, as in
// Steps/ListenerSteps.EachFailedStepRefusesAndReleasesWhatItMust/Locator.
INSTANTIATE_TEST_SUITE_P(
    Steps, ListenerSteps,
    ::testing::Values(
        ListenerCase{"Subscribed", [](FakeManagementEvents&) {}, 0, true},
        ListenerCase{"Initialize", [](FakeManagementEvents& e) { e.initializeResult = 0x80004005; },
                     0, false},
        ListenerCase{"Security", [](FakeManagementEvents& e) { e.securityOk = false; }, 0, false},
        ListenerCase{"Locator", [](FakeManagementEvents& e) { e.locatorOk = false; }, 1, false},
        ListenerCase{"Namespace", [](FakeManagementEvents& e) { e.namespaceExists = false; }, 1,
                     false},
        ListenerCase{"Query", [](FakeManagementEvents& e) { e.queryAccepted = false; }, 0, false}),
    [](const ::testing::TestParamInfo<ListenerCase>& p) { return std::string(p.param.name); });

TEST(DiskEventListener, SubscribesToTheDriversEventsAndStopsDeliveries) {
    FakeManagementEvents events;
    ScriptedMessageBox boxes;
    DiskEventFields fields;
    // Atomic because the callback runs on the delivering thread, not on the test's. deliveredOn is
    // a plain variable, written before the increment, so a reader that has seen the new count also
    // sees the id.
    std::atomic<int> notifications{0};
    std::thread::id deliveredOn;
    DiskEventListener listener(events, boxes, nullptr, fields, [&] {
        deliveredOn = std::this_thread::get_id();
        ++notifications;
    });
    ASSERT_TRUE(listener.StartDiskEventListener());
    // With the escapes resolved, the path starts with two backslashes and a dot, which stands for
    // the local machine. WQL is the query language that WMI expects.
    EXPECT_EQ(events.connectedNamespace, "\\\\.\\ROOT\\WMI");
    EXPECT_EQ(events.language, "WQL");
    EXPECT_EQ(events.query, "SELECT * FROM Kov_WMI_Event");

    // The object is given port, subport and option in that order, so (2, 1, kDiskPlugOut) must
    // turn up as port 2, subport 1 and a plug-out.
    EXPECT_EQ(events.deliver(FakeManagementObject(2, 1, kDiskPlugOut)), SinkStatus::Ok);
    EXPECT_EQ(notifications, 1);
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(fields.eventOption, kDiskPlugOut);
    EXPECT_EQ(fields.eventPort, 2);
    EXPECT_EQ(fields.eventSubport, 1);

    listener.StopDiskEventListener();
    EXPECT_EQ(events.cancels, 1);
    // A single release balances the single successful start. The second stop below must not add
    // another, since the library counts initializations and releases.
    EXPECT_EQ(events.uninitializeCalls, 1);
    // No value, as opposed to a status, means that no sink was there to take the object. The count
    // therefore stays at 1.
    EXPECT_EQ(events.deliver(FakeManagementObject(1, 0, kDiskPlugIn)), std::nullopt);
    EXPECT_EQ(notifications, 1);
    listener.StopDiskEventListener(); // twice is harmless
    EXPECT_EQ(events.uninitializeCalls, 1);
}

TEST(DiskEventListener, LibraryFailureShowsItsCodeInHexadecimal) {
    FakeManagementEvents events;
    events.initializeResult = 0x80010106;
    ScriptedMessageBox boxes;
    DiskEventFields fields;
    // Only its address counts: the message box must carry the very owner pointer that the listener
    // was given.
    int owner = 0;
    DiskEventListener listener(events, boxes, &owner, fields, [] {});
    EXPECT_FALSE(listener.StartDiskEventListener());
    ASSERT_EQ(boxes.count(), 1u);
    const MessageBoxRequest box = boxes.shown()[0];
    // The code is shown as an unsigned hexadecimal number. Printed as a signed decimal, the same
    // 32 bits would read -2147417850.
    EXPECT_EQ(box.text, "CoInitializeEx returned 0x80010106");
    EXPECT_EQ(box.caption, "DBG");
    EXPECT_EQ(box.owner, &owner);
}

// --- sink ----------------------------------------------------------------------------------

TEST(DiskEventSink, SeveralObjectsGiveOneNotificationWithTheLast) {
    DiskEventFields fields;
    int notifications = 0;
    DiskEventSink sink(fields, [&] { ++notifications; });
    const FakeManagementObject first(0, 0, kDiskPlugIn);
    const FakeManagementObject second(0x102, 0x203, kDiskPlugOut); // low bytes only
    // Both objects go into one indicate() call. The notification belongs to the call and not to
    // the object, so the count is 1 and the fields keep what the last object held.
    const ManagementObject* objects[] = {&first, &second};
    EXPECT_EQ(sink.indicate(objects), SinkStatus::Ok);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(fields.eventOption, kDiskPlugOut);
    // Cut to a byte, 0x102 becomes 2, and 0x203 becomes 3 in the line below.
    EXPECT_EQ(fields.eventPort, 2);
    EXPECT_EQ(fields.eventSubport, 3);
}

TEST(DiskEventSink, AnUnreadablePropertyGivesOptionZeroAndStopsReading) {
    for (const char* missing : {"PortID", "SubportID", "Option"}) {
        SCOPED_TRACE(missing);
        DiskEventFields fields;
        // Starts as a plug-in, so the zero checked below must have been written by the sink.
        fields.eventOption = kDiskPlugIn;
        int notifications = 0;
        DiskEventSink sink(fields, [&] { ++notifications; });
        FakeManagementObject broken(1, 0, kDiskPlugOut);
        // Each pass removes one property, so the outcome has to be the same whichever of the three
        // cannot be read.
        broken.values.erase(missing);
        const FakeManagementObject later(3, 0, kDiskPlugIn);
        const ManagementObject* objects[] = {&broken, &later};
        EXPECT_EQ(sink.indicate(objects), SinkStatus::InvalidParameter);
        // The notification still goes out, which lets whoever handles the event learn that its
        // data was unreadable.
        EXPECT_EQ(notifications, 1);
        EXPECT_EQ(fields.eventOption, 0);
        // The second object is complete, but its read count stays at 0: the sink stops at the
        // broken one and does not let a later object cover the error.
        EXPECT_EQ(later.reads, 0);
    }
}

// --- texts ---------------------------------------------------------------------------------

struct TextRig : RebuildRig {
    DiskRecord& at(int port, int subport) {
        return ctrl().disks[static_cast<std::size_t>(diskIndexOf(port, subport))];
    }
    // Changes only the inventory's record and not the emulated disk. A refresh between this and
    // describe() would read the machine again and could undo it.
    void setDisk(int port, int subport, const char* model, std::uint8_t type, std::uint8_t state,
                 std::uint8_t setId) {
        DiskRecord& d = at(port, subport);
        // Cleared first, because memcpy copies no terminator: a shorter model would otherwise keep
        // the tail of a longer one, and the zeros left behind end the text.
        d.model = {};
        std::memcpy(d.model.data(), model, std::strlen(model));
        d.capacityText = {};
        // Nine characters, two leading spaces included. The expected notes therefore show four
        // spaces after "HD Size :", two from the note and two from this text.
        std::memcpy(d.capacityText.data(), "  1.91 GB", 9);
        d.isAtapi = 0;
        d.configType = type;
        d.memberState = state;
        d.configSetId = setId;
    }
    // Port and subport are cut to a byte as in a real event, so a test keeps them between 0 and
    // 255.
    DiskEventDialogText describe(std::int32_t option, int port, int subport) {
        return DescribeDiskEvent(*inventory, {option, static_cast<std::uint8_t>(port),
                                              static_cast<std::uint8_t>(subport)});
    }
};

TEST(DiskEventTexts, PlugOutNotesByTheTypeOfThePulledDisk) {
    struct Case {
        std::uint8_t type;
        const char* note;
    };
    // Type 0 is a single disk and types 1 to 5 each have their own warning. Type 9 has none, and
    // its note is empty but present, whereas an unknown option gives no note at all.
    const Case cases[] = {
        {0, " Plugged out disk is a Single Disk.\n Don't worry to do this !\n It won't have any "
            "affection !"},
        {1, " Plugged out  disk is a member of KovJBOD_Set 2.\n After this action, you may cause a "
            "BROKEN JBOD set.\n If this situation occur, the KovJBOD_Set 2 would become an "
            "invalid raid.\n Please plug in this disk to rehabilitate."},
        {2, " Plugged out  disk is a member of KovRaid0_Set 2.\n After this action, you may cause "
            "a BROKEN STRIPE set!\n If this situation occur, the KovRaid0_Set 2 would become an "
            "invalid raid.\n Please plug in this disk to rehabilitate."},
        {3, " Plugged out  disk is a member of KovRaid1_Set 2.\n After this action, you may cause "
            "a BROKEN MIRROR set !\n If this situation occur, don't worry . It still was an valid "
            "raid."},
        {4, " Plugged out  disk is a member of KovRaid0+1_Set 2.\n After this action, you may "
            "cause a BROKEN RAID 0+1 set!\n The KovRaid0+1_Set 2 would become an invalid raid "
            "without any RAID 0 member existing.\n If this situation occur, please plug in this "
            "disk to rehabilitate."},
        {5, " Plugged out  disk is a member of KovRaid5_Set 2.\n After this action, you may cause "
            "a BROKEN RAID_5 set!\n If this situation occur, the KovRaid5_Set 2 would become an "
            "invalid raid.\n Please plug in this disk to rehabilitate."},
        {9, ""},
    };
    TextRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.type});
        // The id is 0x30 | 2 = 0x32 and the notes speak of set 2, so only the low four bits are
        // the set's number.
        rig.setDisk(2, 0, "Disk", c.type, 0, static_cast<std::uint8_t>(0x30 | 2));
        const DiskEventDialogText t = rig.describe(kDiskPlugOut, 2, 0);
        // Port 2 is shown as SATA 3, since titles count ports from one.
        EXPECT_EQ(t.title, "SATA 3  plug out !");
        EXPECT_EQ(t.note, std::string(c.note));
    }
}

TEST(DiskEventTexts, PlugInDescribesTheDiskAsTheInventoryHoldsIt) {
    struct Case {
        std::uint8_t type, state, atapi;
        const char* note;
    };
    // The state picks the word before the type: 0 gives Normal, 1 Broken and 2 Non-Sync, while a
    // single disk has no such word. With state 7 or type 6 the status line is dropped, but name
    // and size stay. An ATAPI device gets one line with its name only.
    const Case cases[] = {
        {0, 0, 0,
         " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n HD Type and Status :  Single Disk"},
        {3, 0, 0,
         " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n HD Type and Status :  Normal RAID 1 "
         "(Mirror)"},
        {4, 1, 0,
         " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n HD Type and Status :  Broken RAID 0+1 "
         "(St-Mr)"},
        {5, 2, 0,
         " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n HD Type and Status :  Non-Sync RAID 5"},
        {2, 7, 0, " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n"},
        {6, 0, 0, " HD Name :  WDC X\r\n HD Size :    1.91 GB\r\n"},
        {0, 0, 1, " This device is an Serial ATA - ATAPI :  WDC X\r\n"},
    };
    TextRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.note));
        rig.setDisk(1, 0, "WDC X", c.type, c.state, 0x30);
        // Must follow setDisk(), which sets this flag back to 0.
        rig.at(1, 0).isAtapi = c.atapi;
        const DiskEventDialogText t = rig.describe(kDiskPlugIn, 1, 0);
        EXPECT_EQ(t.title, "SATA 2  plug in !");
        EXPECT_EQ(t.note, std::string(c.note));
    }
}

TEST(DiskEventTexts, TitlesInBothFormsAndTheUnknownOption) {
    TextRig rig;
    rig.setDisk(1, 2, "Disk", 0, 0, 0);
    // The plain form names the port alone: subport 2 of port 1 is simply SATA 2.
    EXPECT_EQ(rig.describe(kDiskPlugInUnstable, 1, 2).title, "SATA 2  plug in but not STABLE !");
    EXPECT_EQ(rig.describe(kDiskPlugInUnstable, 1, 2).note,
              std::string(" This disk plugged in is not ready.\n Please check the SATA cable and "
                          "power line and re-plug in it."));
    const DiskEventDialogText unknown = rig.describe(7, 1, 2);
    EXPECT_EQ(unknown.title, "");
    // No note is different from an empty one, so a caller has to test for it before reading the
    // text.
    EXPECT_FALSE(unknown.note.has_value());

    // A port multiplier on port 2 of a family 4 controller.
    rig.ctrl().family = 4;
    // The long title needs both family 4 and a multiplier on the event's own port. Both numbers
    // count from one there, so (1, 2) reads port 2 - subport 3.
    rig.ctrl().ports[1].pmAttached = 1;
    EXPECT_EQ(rig.describe(kDiskPlugIn, 1, 2).title, "SATA device (port 2 - subport 3) plug in !");
    EXPECT_EQ(rig.describe(kDiskPlugOut, 1, 2).title,
              "SATA device (port 2 - subport 3) plug out !");
    EXPECT_EQ(rig.describe(kDiskPlugInUnstable, 1, 2).title,
              "SATA device (port 2 - subport 3)  plug in but not STABLE !");
    // Family 4 without a multiplier on that port keeps the plain form.
    EXPECT_EQ(rig.describe(kDiskPlugIn, 0, 0).title, "SATA 1  plug in !");
    // A port the controller does not have names no disk.
    EXPECT_EQ(rig.describe(kDiskPlugOut, 200, 9).note, std::string());
}

// Two controllers: the selected one (0) with a disk on port 0 only, the other with disks on
// ports 0 and 2. The event names no controller.
std::string twoControllers() {
    // Makes the JSON for one occupied port. The image name serves as serial number too, so no two
    // disks share one.
    auto disk = [](const char* image, const char* model) {
        return std::string("{\"disk\": {\"image\": \"") + image +
               "\", \"sectors\": 4096, \"model\": \"" + model + "\", \"serial\": \"" + image +
               "\"}}";
    };
    // A null is an empty port. The model names carry the port counted from one, so OTHER PORT 3
    // sits at index 2 of the second controller, and a note tells at once which disk was found.
    return "{\"controllers\": [{\"slot\": 0, \"family\": 2, \"instance\": 1, \"ports\": [" +
           disk("a0.img", "SELECTED PORT 1") +
           ", null, null, null]}, {\"slot\": 1, \"family\": 2, \"instance\": 2, \"ports\": [" +
           disk("b0.img", "OTHER PORT 1") + ", null, " + disk("b2.img", "OTHER PORT 3") +
           ", null]}]}";
}

TEST(DiskEventTexts, TheDiskIsLookedForOnEveryControllerWhenTheSelectedHasNone) {
    struct Case {
        std::int32_t option;
        int port;
        const char* noteStart;
    };
    // Port 0 is occupied on both controllers, so there the selected one must win. Port 2 is found
    // only by going on to the other controller, and port 3 is empty on both.
    const Case cases[] = {
        {kDiskPlugIn, 0, " HD Name :  SELECTED PORT 1\r\n"}, // the selected controller first
        {kDiskPlugIn, 2, " HD Name :  OTHER PORT 3\r\n"},
        {kDiskPlugOut, 2, " Plugged out disk is a Single Disk."},
        {kDiskPlugIn, 3, text::kPlugInNotIdentified}, // on no controller
        {kDiskPlugOut, 3, ""},
    };
    RebuildRig rig(twoControllers());
    ASSERT_EQ(rig.inventory->controllerCount, 2);
    ASSERT_EQ(rig.inventory->selectedController, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " port " + std::to_string(c.port));
        const DiskEventDialogText t =
            DescribeDiskEvent(*rig.inventory, {c.option, static_cast<std::uint8_t>(c.port), 0});
        // Has to stop the test, since the next line reads through the optional.
        ASSERT_TRUE(t.note.has_value());
        // Only the opening is compared: the note is cut to the length of noteStart, so the disk's
        // size and status play no part.
        EXPECT_EQ(t.note->substr(0, std::strlen(c.noteStart)), c.noteStart);
    }
}

// --- the handler ---------------------------------------------------------------------------

struct HandlerRig : RebuildRig {
    struct Window final : DiskEventWindow {
        void RestoreFromTray() override { steps.push_back("restore"); }
        void ShowDiskEventDialog() override {
            steps.push_back("show");
            // Runs in the middle of the handler's work, so a test sees the inventory just as the
            // dialog would find it, before any later step changes it.
            if (onShow)
                onShow();
        }
        std::vector<std::string> steps;
        std::function<void()> onShow;
    };
    struct Pages final : CreatePageHooks, DeletePageHooks, InfoPageHooks {
        void ResetCreatePage() override { steps->push_back("create page"); }
        void RefreshDeletePage() override { steps->push_back("delete page"); }
        void EnableInfoViews() override { steps->push_back("info views"); }
        void ShowPhysicalView() override { steps->push_back("physical view"); }
        // Points at the window's own list, so calls to the window and to the pages end up in one
        // sequence whose order can be checked.
        std::vector<std::string>* steps;
    };

    HandlerRig() {
        // Set before the pages are hooked into the inventory, because each hook writes through
        // this pointer.
        pages.steps = &window.steps;
        inventory->createPage = &pages;
        inventory->deletePage = &pages;
        inventory->infoPage = &pages;
        inventory->createPageOpen = inventory->deletePageOpen = inventory->infoPageOpen = 1;
    }
    // Takes the listener's part: it fills the fields and then notifies, in that order, since the
    // handler is given nothing but the fields to read. There is one set of fields, so a later
    // event overwrites the values of an earlier one.
    void event(std::int32_t option, int port) {
        fields.eventOption = option;
        fields.eventPort = static_cast<std::uint8_t>(port);
        fields.eventSubport = 0;
        handler.notify();
    }
    // Lets the loop's virtual time run until the handler is idle. The limit of a minute leaves
    // ample room for the ten seconds that the longest wait here takes.
    bool settle() {
        return loop.runUntil([this] { return !handler.busy(); }, std::chrono::minutes(1),
                             std::chrono::milliseconds(100));
    }

    DiskEventFields fields;
    Window window;
    Pages pages;
    // Declared last because it is built from the inventory, the fields and the window, which must
    // exist by then.
    DiskEventHandler handler{*inventory, fields, window, [this](TimerTarget& t) {
                                 return loop.timersFor(t);
                             }};
};

TEST(HandleDiskEvent, PlugOutIsDescribedFromTheInventoryBeforeTheDiskLeft) {
    HandlerRig rig;
    const int a = rig.create(kTypeRaid1, {1, 2});
    ASSERT_GE(a, 0);
    // Taken from the record before the disk goes, as the handler's refresh will clear it. The low
    // four bits are the set's number.
    const std::uint8_t setNumber = rig.disk(2).configSetId & 0xF;
    // Only the machine loses the disk here. The inventory still holds its record, from which the
    // dialog's text has to come.
    ASSERT_TRUE(rig.m().unplug(RebuildRig::at(2), false).ok);
    DiskEventDialogText shown;
    rig.window.onShow = [&] {
        // Described while the dialog is up. After settle() it would be too late, as the refresh
        // has then removed the disk and its RAID 1 membership.
        shown = DescribeDiskEvent(*rig.inventory, ReadDiskEvent(rig.fields));
    };
    rig.window.steps.clear(); // the creation's reload redrew the pages
    rig.event(kDiskPlugOut, 2);
    ASSERT_TRUE(rig.settle());
    // Controllers that can be opened again cost a single wait, against ten when they stay closed.
    EXPECT_EQ(rig.handler.waits(), 1);
    EXPECT_EQ(shown.title, "SATA 3  plug out !");
    EXPECT_EQ(shown.note, " Plugged out  disk is a member of KovRaid1_Set " +
                              std::to_string(setNumber) +
                              ".\n After this action, you may cause a BROKEN MIRROR set !\n If "
                              "this situation occur, don't worry . It still was an valid raid.");
    // Refreshed after the dialog: the disk is gone now.
    EXPECT_EQ(rig.disk(2).present, 0);
    // The window comes back before the dialog is shown, and the pages are redrawn only after it,
    // from the refreshed inventory.
    EXPECT_EQ(rig.window.steps,
              (std::vector<std::string>{"restore", "show", "create page", "delete page",
                                        "info views", "physical view"}));
    // Each controller's handle must be closed again by the time the handler is done.
    for (int i = 0; i < rig.inventory->controllerCount; ++i)
        EXPECT_EQ(rig.inventory->controllers[static_cast<std::size_t>(i)].handle, 0u);
}

TEST(HandleDiskEvent, PlugInIsDescribedFromTheRefreshedInventory) {
    HandlerRig rig;
    ASSERT_TRUE(rig.m().unplug(RebuildRig::at(3), false).ok);
    rig.inventory->mapPhysicalDrive(0);
    // The inventory has to forget the disk first. Otherwise an old record could make it look
    // present at the dialog without any refresh by the handler.
    rig.inventory->refreshController(0, true);
    ASSERT_EQ(rig.disk(3).present, 0);
    ASSERT_TRUE(rig.m().plug(RebuildRig::at(3)).ok);
    std::uint8_t presentAtShow = 0;
    rig.window.onShow = [&] {
        // Noted during the dialog: once all is settled the disk is present whether the refresh
        // came before the dialog or after it. The start value 0 also makes the test fail if no
        // dialog was shown.
        presentAtShow = rig.disk(3).present;
    };
    rig.event(kDiskPlugIn, 3);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(presentAtShow, 1);
    const std::string model(rig.disk(3).model.data());
    EXPECT_EQ(DescribeDiskEvent(*rig.inventory, ReadDiskEvent(rig.fields)).note,
              " HD Name :  " + model +
                  "\r\n HD Size :  " + std::string(rig.disk(3).capacityText.data()) +
                  "\r\n HD Type and Status :  Single Disk");
}

TEST(HandleDiskEvent, UnreadableEventShowsTheDataErrorAndTouchesNothing) {
    HandlerRig rig;
    rig.event(kDiskEventUnreadable, 1);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Hot Plug WMI data error."});
    // No wait and no step: the handler ends at the message, before it restores the window, shows
    // the dialog or redraws a page.
    EXPECT_EQ(rig.handler.waits(), 0);
    EXPECT_TRUE(rig.window.steps.empty());
}

TEST(HandleDiskEvent, ControllersThatStayClosedGiveUpAfterTenWaits) {
    HandlerRig rig;
    // Refreshes now stay pending until completeRefreshes(), which this test never calls. The
    // configuration change starts one, and closing the handles makes the handler try to open the
    // controllers again, in vain.
    rig.machine.useManualRefresh();
    ASSERT_TRUE(rig.inventory->applyConfiguration(0, "refresh failed"));
    rig.inventory->closeAllHandles();
    const auto started = rig.loop.now();
    rig.event(kDiskPlugOut, 1);
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.handler.waits(), 10);
    // Measured on the loop's clock: ten waits in ten seconds, so one second each.
    EXPECT_EQ(rig.loop.now() - started, std::chrono::seconds(10));
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"(AP) After Hot Plug, can't find new handle value....\n"});
    // Giving up leaves the window where it is and shows no event dialog, so the message box is all
    // the user gets.
    EXPECT_TRUE(rig.window.steps.empty());
    EXPECT_EQ(rig.ctrl().handle, 0u);
}

TEST(HandleDiskEvent, StopsWaitingOnceTheControllersOpenAndQueuesALaterEvent) {
    HandlerRig rig;
    rig.machine.useManualRefresh();
    ASSERT_TRUE(rig.inventory->applyConfiguration(0, "refresh failed"));
    rig.inventory->closeAllHandles();
    rig.event(kDiskPlugOut, 1);
    // Three waits show that the handler is retrying, yet leave it short of the ten at which it
    // gives up, so the completed refresh can still let it go on.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.handler.waits() >= 3; }));
    rig.event(kDiskPlugIn, 1); // arrives while the first is waiting
    rig.machine.completeRefreshes();
    ASSERT_TRUE(rig.settle());
    // Two dialogs for two events: the one that arrived during the wait was neither dropped nor
    // merged with the first.
    EXPECT_EQ(std::count(rig.window.steps.begin(), rig.window.steps.end(), "show"), 2);
    // An empty list means that the handler did not give up on either event.
    EXPECT_TRUE(rig.boxes.texts().empty());
}

} // namespace
} // namespace kov::test
