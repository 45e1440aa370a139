// The create page on the emulated machine, driven by control id: lists, rules, CREATE with
// its questions, the dispatch to the copy dialogs, and the array the driver assembles.
#include "raid/pages/qt/CCreateRaid.h"

#include "library/RecordText.h"
#include "library/SectorIo.h"
#include "platform/driver/Endian.h"
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "tests/gui/PagesGuiRig.h"

#include <cstring>

namespace kov::test {
namespace {

using Sector = std::array<std::uint8_t, 512>;

using namespace create_ctl;

// The text of the disk information field while no disk is chosen. It is written out here, so a
// change to the page's wording shows up as a failure.
const char* const kPrompt = "< Disk Information >\r\n     Please select one disk to see its "
                            "information if available disks exist !";

// Each test gets a new rig with its page already open on four single disks. A test that needs
// other disks resets the page, changes the machine and calls open() again.
struct CreatePage : ::testing::Test {
    PagesGuiRig rig{"r2-small"}; // single disks of 4000, 5000, 6000, 7000 sectors
    // Declared after the rig, so it is destroyed first: the page is built on the rig's inventory
    // and copy dialogs.
    std::unique_ptr<CCreateRaid> page;
    void open() {
        rig.makeInventory();
        page = std::make_unique<CCreateRaid>(*rig.inventory, rig.copyDialogs);
    }
    void SetUp() override { open(); }
    ControllerRecord& controller() { return rig.inventory->controllers[0]; }

    void pick(int list, int row) { control<QListWidget>(*page, list)->setCurrentRow(row); }
    // Moves the disks of these ports from the available list, the first into the source slot.
    void addPorts(std::initializer_list<int> ports) {
        auto* available = control<QListWidget>(*page, kAvailableList);
        // The search starts at row 0 for every port because each ADD shortens the list and shifts
        // the rows. An item's user data is its disk index, four per port, so port 2 is found as 8.
        for (int port : ports) {
            int row = 0;
            while (row < available->count() &&
                   available->item(row)->data(Qt::UserRole).toInt() != port * 4)
                ++row;
            // A fatal assertion leaves only this function. The test goes on after a port that is
            // not found, with the disks added up to then.
            ASSERT_LT(row, available->count()) << "port " << port;
            pick(kAvailableList, row);
            click(*page, kAdd);
        }
    }
    // Reads from the emulated disk itself, past the page and the inventory, so it shows what was
    // really written. The check is an EXPECT because a fatal assertion cannot be used in a
    // function that returns a value; after a failed read the sector stays as it was, zero unless
    // the read filled it.
    Sector raw(int port, std::uint64_t lba) {
        Sector s{};
        EXPECT_TRUE(rig.machine.machine().readDisk({0, port, 0}, lba, s).ok);
        return s;
    }
    // While the JBOD's confirmation is open, the disk on `port` is pulled and the hot-plug
    // handling refreshes the inventory and the page.
    void pullWhileConfirming(int port) {
        // Registered before CREATE is clicked, since the box opens and is answered inside that
        // click. The page is reset last, when the inventory already holds the new state, and that
        // reset empties the lists the question was asked about.
        rig.boxes.whileShowing(CreateOnlyConfirmation(kTypeJbod), [this, port] {
            ASSERT_TRUE(rig.machine.machine().unplug({0, port, 0}, false).ok);
            rig.inventory->mapPhysicalDrive(0);
            rig.inventory->refreshController(0, true);
            page->ResetCreatePage();
        });
    }
    // Finds the first existing array with this set id; in these tests 0x10 is a JBOD, 0x20 a RAID
    // 0 and 0x30 a RAID 1. It returns -1 when there is none, so callers check the result before
    // they index with it.
    int arrayWithSet(std::uint8_t setId) {
        for (int a = 0; a < kArraysPerController; ++a)
            if (controller().arrays[a].exists == 1 && controller().arrays[a].setId == setId)
                return a;
        return -1;
    }
};

TEST_F(CreatePage, StartsAtItsDefaults) {
    // The page enters itself in the inventory when it is constructed.
    EXPECT_EQ(rig.inventory->createPage, page.get());
    EXPECT_EQ(rig.inventory->createPageOpen, 1);
    auto* types = control<QComboBox>(*page, kTypeList);
    ASSERT_EQ(types->count(), 4);
    EXPECT_EQ(types->itemText(3), "RAID 0+1 (Stripe-Mirror)");
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(text(*page, kNameField), "KovJBOD _ Set 0");
    EXPECT_EQ(control<QComboBox>(*page, kBlockList)->currentText(), "64K ");
    // A JBOD has no block size to choose: the list shows its default but is disabled.
    EXPECT_FALSE(enabled(*page, kBlockList));
    for (int id : {kMirrorCreateOnly, kMirrorDuplicate, kStripeCreateOnly, kStripeSplit})
        EXPECT_FALSE(enabled(*page, id)) << id;
    // The create-only options are checked even while disabled, so a change to RAID 0 or RAID 1
    // starts without a copy.
    EXPECT_TRUE(checked(*page, kMirrorCreateOnly));
    EXPECT_TRUE(checked(*page, kStripeCreateOnly));
    EXPECT_EQ(lines(*page, kAvailableList).size(), 4u);
    EXPECT_EQ(text(*page, kDiskInformation), kPrompt);
    EXPECT_EQ(text(*page, kIllustration), TypeIllustration(kTypeJbod));
    EXPECT_TRUE(enabled(*page, kCreate));
    EXPECT_TRUE(enabled(*page, kReturnToDefault));
}

TEST_F(CreatePage, ThreeSingleDisksOfferNoMirroredStripe) {
    // The page goes before open() makes the inventory anew. With port 3 empty, three single disks
    // are left, one short of the four a RAID 0+1 takes, and the type list loses its last entry.
    page.reset();
    ASSERT_TRUE(rig.machine.machine().unplug({0, 3, 0}, true).ok);
    open();
    EXPECT_EQ(control<QComboBox>(*page, kTypeList)->count(), 3);
}

TEST_F(CreatePage, BlockSizeFollowsTheType) {
    choose(*page, kTypeList, 1); // RAID 0
    EXPECT_TRUE(enabled(*page, kBlockList));
    EXPECT_TRUE(enabled(*page, kStripeSplit));
    EXPECT_FALSE(enabled(*page, kMirrorDuplicate));
    EXPECT_EQ(text(*page, kNameField), "KovRaid0 _ Set 0");
    choose(*page, kBlockList, 4);
    // Block sizes are counted in sectors of 512 bytes: 512 sectors are 256K, and the default 64K
    // is 128.
    EXPECT_EQ(page->blockSize(), 512u);
    // Leaving RAID 0 and coming back drops the 256K chosen above. Both the list and the value
    // behind it must return to 64K, or the array would get a size the page does not show.
    choose(*page, kTypeList, 0);
    choose(*page, kTypeList, 1);
    EXPECT_EQ(control<QComboBox>(*page, kBlockList)->currentText(), "64K ");
    EXPECT_EQ(page->blockSize(), 128u);

    // A RAID 0 created now uses 64K blocks.
    addPorts({0, 1});
    // Answers are queued before the click, because the question is asked and answered inside it. A
    // question with no answer queued is taken as No, which other tests here use.
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    // The new array reaches the inventory with the reload, which runs after the click has
    // returned, so the records are read only when it has ended.
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    const int a = arrayWithSet(0x20);
    ASSERT_GE(a, 0);
    EXPECT_EQ(controller().arrays[a].blockSize, 128u);
}

TEST_F(CreatePage, AddRemoveAndDoubleClicksMoveDisks) {
    click(*page, kAdd); // nothing chosen: nothing moves
    EXPECT_EQ(lines(*page, kAvailableList).size(), 4u);

    pick(kAvailableList, 1);
    // Row 1 is the disk on port 1 with disk index 4; the text counts ports from one and calls it
    // SATA - 2.
    EXPECT_EQ(text(*page, kDiskInformation), DiskInformationText(controller(), 4));
    EXPECT_NE(text(*page, kDiskInformation).find("Disk Location : SATA - 2"), std::string::npos);
    click(*page, kAdd);
    EXPECT_EQ(lines(*page, kSourceList), std::vector<std::string>{"KOV KD-2M"});
    // The moved disk is no longer chosen, so the prompt is back.
    EXPECT_EQ(text(*page, kDiskInformation), kPrompt);
    pick(kAvailableList, 0);
    click(*page, kAdd);
    // Ports 2 and 3 are left by now. The row is made current before the signal is emitted by hand,
    // as a real double-click would do, and port 2 joins port 0 in the destination list.
    pick(kAvailableList, 0);
    Q_EMIT control<QListWidget>(*page, kAvailableList)
        ->itemDoubleClicked(control<QListWidget>(*page, kAvailableList)->item(0));
    EXPECT_EQ(lines(*page, kDestinationList).size(), 2u);
    EXPECT_EQ(lines(*page, kAvailableList).size(), 1u);

    // The source removed while destinations exist: the next ADD fills the source again.
    pick(kSourceList, 0);
    click(*page, kRemove);
    EXPECT_TRUE(lines(*page, kSourceList).empty());
    // The removed source went back, so two disks are available. This ADD takes one, and the
    // double-click below returns a destination, which makes two again.
    pick(kAvailableList, 0);
    click(*page, kAdd);
    EXPECT_EQ(lines(*page, kSourceList).size(), 1u);

    // A double-click in the destination list returns that disk.
    auto* destinations = control<QListWidget>(*page, kDestinationList);
    destinations->setCurrentRow(1);
    Q_EMIT destinations->itemDoubleClicked(destinations->item(1));
    EXPECT_EQ(lines(*page, kDestinationList).size(), 1u);
    EXPECT_EQ(lines(*page, kAvailableList).size(), 2u);

    click(*page, kReturnToDefault);
    EXPECT_EQ(lines(*page, kAvailableList).size(), 4u);
    EXPECT_TRUE(lines(*page, kSourceList).empty());

    // << REMOVE with an available disk chosen moves nothing: the disk stays chosen and shown,
    // and ADD moves it.
    pick(kAvailableList, 2);
    click(*page, kRemove);
    EXPECT_EQ(text(*page, kDiskInformation), DiskInformationText(controller(), 8));
    EXPECT_EQ(control<QListWidget>(*page, kAvailableList)->currentRow(), 2);
    click(*page, kAdd);
    EXPECT_EQ(lines(*page, kSourceList),
              std::vector<std::string>{recordText(controller().disks[8].model)});
}

TEST_F(CreatePage, CreatedMirrorIsTheArrayTheDriverAssembles) {
    choose(*page, kTypeList, 2); // RAID 1
    // Port 2 is added first and becomes the source, so it must be member 0 although its port
    // number is higher.
    addPorts({2, 0});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    ASSERT_EQ(rig.boxes.shown().size(), 1u);
    EXPECT_EQ(rig.boxes.shown()[0].text, CreateOnlyConfirmation(kTypeRaid1));
    EXPECT_EQ(rig.boxes.shown()[0].caption, "Confirming Message");
    // The click returns with the reload still pending; the array is looked up only after the wait.
    EXPECT_TRUE(page->reloadRunning());
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));

    const int a = arrayWithSet(0x30);
    ASSERT_GE(a, 0);
    const ArrayRecord& array = controller().arrays[a];
    EXPECT_EQ(array.type, kTypeRaid1);
    EXPECT_EQ(array.broken, 0);
    EXPECT_EQ(recordText(array.name), "KovRAID1_SET0");
    // The smaller member sets the size: port 0 has 4000 sectors, 16 of them are not usable, and
    // the mirror holds 3984.
    EXPECT_EQ(array.capacity, 4000u - 16);
    EXPECT_EQ(array.members[0].diskIndex, 8);
    EXPECT_EQ(array.members[1].diskIndex, 0);
    EXPECT_EQ(page->request().capacity, array.capacity);
    // Both members must carry the configuration sector. Byte 60 differs between them, 3 on port 2
    // and 1 on port 0, while the set id in byte 69 is the same.
    for (int port : {2, 0}) {
        const Sector config = raw(port, controller().disks[port * 4].configLba);
        EXPECT_EQ(loadLe32(config.data() + 0), 0x32310010u);
        EXPECT_EQ(loadLe32(config.data() + 16), 1700000000u);
        EXPECT_EQ(config[60], port + 1);
        EXPECT_EQ(config[69], 0x30);
    }
    EXPECT_EQ(raw(2, 0), freshBootSector(2, 0)); // on the source
    // The reload reset the page: two single disks left, no RAID 0+1 offered.
    EXPECT_EQ(lines(*page, kAvailableList).size(), 2u);
    EXPECT_EQ(control<QComboBox>(*page, kTypeList)->count(), 3);
}

TEST_F(CreatePage, RefusalsAndAnswersNo) {
    addPorts({0});
    click(*page, kCreate);
    // Comparing the whole list also proves that no confirmation was asked before the refusal.
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{"Please Select Destination Disk !"});
    EXPECT_EQ(rig.boxes.shown()[0].caption, "Raid");
    EXPECT_EQ(lines(*page, kSourceList).size(), 1u); // selections stay

    // No to the confirmation: the defaults again, nothing written.
    rig.boxes.clear();
    choose(*page, kTypeList, 1);
    // Port 0 is still the source after the change of type, so port 1 becomes the destination and
    // CREATE gets as far as its question. No answer is queued, which means No.
    addPorts({1});
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{CreateOnlyConfirmation(kTypeRaid0)});
    EXPECT_EQ(page->type(), kTypeJbod);
    EXPECT_TRUE(lines(*page, kSourceList).empty());
    EXPECT_FALSE(page->reloadRunning());
    EXPECT_EQ(raw(0, controller().disks[0].configLba), Sector{});

    // The driver refuses the refresh: its message, no reload.
    rig.boxes.clear();
    rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 0});
    addPorts({0, 1});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    // The refresh is requested after the confirmation, so its message is the last one shown.
    EXPECT_EQ(rig.boxes.texts().back(),
              "Fail to refresh the device after creating.\nPlease restart windows to refresh it.");
    EXPECT_FALSE(page->reloadRunning());
}

TEST_F(CreatePage, AFailedMemberWriteIsShownAndThePageReloads) {
    // The JBOD's third member (port 2) refuses writes: the first two carry the new sector.
    rig.machine.machine().failRequest({emu::DriverRequest::VendorWrite, 0, 2, -1, 0});
    addPorts({0, 1, 2});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.texts(),
              (std::vector<std::string>{CreateOnlyConfirmation(kTypeJbod), kCreateWriteFailed}));
    // CREATE stays disabled while the reload is pending, so no second array can be started from
    // lists that are out of date.
    EXPECT_FALSE(control(*page, kCreate)->isEnabled());
    ASSERT_TRUE(page->reloadRunning());
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));

    // The written members are a broken JBOD now; the page lists the two disks still single and
    // counts them right (no "single disk numbers are wrong" at the next reset).
    const int a = arrayWithSet(0x10);
    ASSERT_GE(a, 0);
    EXPECT_EQ(controller().arrays[a].broken, 1);
    // Port 2, whose write failed, and port 3, which was never chosen.
    EXPECT_EQ(lines(*page, kAvailableList).size(), 2u);
    // Cleared so that the check below sees only what the next reset shows.
    rig.boxes.clear();
    click(*page, kReturnToDefault);
    EXPECT_TRUE(rig.boxes.texts().empty());
    EXPECT_TRUE(control(*page, kCreate)->isEnabled());
}

TEST_F(CreatePage, BootDiskWarningAnsweredNoKeepsTheSelection) {
    // The boot sector is written while no page is open, and open() then makes the inventory from
    // the changed disk.
    page.reset();
    Sector boot{};
    // The active flag of the first partition entry, and below it the 55 AA signature that ends a
    // master boot record.
    boot[446] = 0x80;
    boot[510] = 0x55;
    boot[511] = 0xAA;
    ASSERT_TRUE(rig.machine.machine().writeDisk({0, 1, 0}, 0, boot).ok);
    open();
    addPorts({1, 3});
    click(*page, kCreate);
    // Only the warning appeared: No ends the creation before the usual confirmation. Unlike No to
    // that confirmation, it leaves the chosen disks in their lists.
    ASSERT_EQ(rig.boxes.shown().size(), 1u);
    EXPECT_EQ(rig.boxes.shown()[0].text, kCreateBootWarning);
    EXPECT_EQ(rig.boxes.shown()[0].caption, "Warning Message");
    EXPECT_EQ(lines(*page, kSourceList).size(), 1u);
    EXPECT_EQ(lines(*page, kDestinationList).size(), 1u);
    EXPECT_EQ(raw(1, 0), boot);
}

TEST_F(CreatePage, CopyOptionsOpenTheCopyDialogs) {
    // A duplicate onto a smaller disk is refused.
    choose(*page, kTypeList, 2);
    click(*page, kMirrorDuplicate);
    EXPECT_FALSE(checked(*page, kMirrorCreateOnly));
    addPorts({3, 0}); // 7000 onto 4000 sectors
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.shown().back().text, kDuplicateTooSmall);
    EXPECT_EQ(rig.boxes.shown().back().caption, "Insufficient Disk Size Message");
    EXPECT_TRUE(rig.copyDialogs.calls.empty());

    click(*page, kReturnToDefault);
    choose(*page, kTypeList, 2);
    click(*page, kMirrorDuplicate);
    addPorts({0, 1}); // 4000 onto 5000
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.shown().back().text, kDuplicateQuestion);
    ASSERT_EQ(rig.copyDialogs.calls.size(), 1u);
    const auto& duplicate = rig.copyDialogs.calls[0];
    EXPECT_EQ(duplicate.dialog, "MirrorDuplicate");
    // The dialog is handed the page as its hooks interface. The cast makes the comparison use the
    // address of that base, which may differ from the page's own.
    EXPECT_EQ(duplicate.page, static_cast<CreatePageHooks*>(page.get()));
    EXPECT_EQ(duplicate.request.members[0], 0);
    EXPECT_EQ(duplicate.request.members[1], 4);
    // The whole source is to be copied, all 4000 sectors, without the 16 that an array's capacity
    // leaves out.
    EXPECT_EQ(duplicate.request.dataSize, 4000u);
    EXPECT_EQ(duplicate.request.setId, 0x30);

    click(*page, kReturnToDefault);
    choose(*page, kTypeList, 1);
    click(*page, kStripeSplit);
    addPorts({2, 0, 1});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.shown().back().text, kSplitQuestion);
    ASSERT_EQ(rig.copyDialogs.calls.size(), 2u);
    EXPECT_EQ(rig.copyDialogs.calls[1].dialog, "StripeSplit");
    EXPECT_EQ(rig.copyDialogs.calls[1].request.memberCount, 3);
    EXPECT_EQ(rig.copyDialogs.calls[1].request.blockSize, 128u);
    // Nothing was written by the page itself.
    EXPECT_EQ(raw(0, controller().disks[0].configLba), Sector{});

    // No to the split question resets the page.
    click(*page, kReturnToDefault);
    choose(*page, kTypeList, 1);
    click(*page, kStripeSplit);
    addPorts({2, 0});
    click(*page, kCreate);
    // Still the two calls from before: the unanswered question counts as No and opens no dialog.
    EXPECT_EQ(rig.copyDialogs.calls.size(), 2u);
    EXPECT_EQ(page->type(), kTypeJbod);
}

// A source of 8016 sectors and a destination of 4000: the size rule of a split passes, but the
// stripe's rows, rounded to the block size, cannot hold the source's data.
constexpr const char* kSplitTooTight = R"({"controllers": [
  {"slot": 0, "family": 2, "instance": 1, "ports": [
    {"disk": {"image": "a.img", "sectors": 8016, "model": "KOV A"}},
    {"disk": {"image": "b.img", "sectors": 4000, "model": "KOV B"}}, null, null]}]})";

// With blocks of 128 sectors, 4000 sectors hold 31 whole blocks, or 3968 sectors. Two members give
// 7936, fewer than the 8016 of the source. The refusal must be the only box, so that nobody
// confirms a split that cannot be done.
TEST(CreatePageSplit, DataThatCannotFitIsRefusedBeforeAnyQuestion) {
    PagesGuiRig rig(kSplitTooTight);
    CCreateRaid page(rig.makeInventory(), rig.copyDialogs);
    choose(page, kTypeList, 1);
    click(page, kStripeSplit);
    // Row 0 twice: once the first disk has moved to the source, the second one takes its place.
    for (int row : {0, 0}) {
        control<QListWidget>(page, kAvailableList)->setCurrentRow(row);
        click(page, kAdd);
    }
    click(page, kCreate);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{kSplitDataTooLarge});
    EXPECT_EQ(rig.boxes.shown()[0].caption, "Insufficient Disk Size Message");
    EXPECT_TRUE(rig.copyDialogs.calls.empty());
    EXPECT_EQ(lines(page, kSourceList).size(), 1u); // the choice stays
}

TEST_F(CreatePage, YesCreatesFromTheDisksConfirmedWhenOthersChanged) {
    addPorts({0, 1});
    // Port 3 is not part of the JBOD. Its removal resets the page and empties the lists under the
    // open question, so the members have to come from what was confirmed, not from the lists.
    pullWhileConfirming(3);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    const int a = arrayWithSet(0x10);
    ASSERT_GE(a, 0);
    EXPECT_EQ(controller().arrays[a].members[0].diskIndex, 0);
    EXPECT_EQ(controller().arrays[a].members[1].diskIndex, 4);
    auto* available = control<QListWidget>(*page, kAvailableList);
    // Of four disks one is pulled and two are members, which leaves port 2.
    ASSERT_EQ(available->count(), 1);
    EXPECT_EQ(available->item(0)->data(Qt::UserRole).toInt(), 8); // port 3's disk is gone
}

TEST_F(CreatePage, DisksThatChangedUnderTheQuestionAreLeftAlone) {
    addPorts({0, 1});
    // This time a member is pulled, so Yes no longer matches the disks that were confirmed.
    pullWhileConfirming(1);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kCreate);
    EXPECT_EQ(rig.boxes.texts().back(), kTargetsChanged);
    EXPECT_FALSE(page->reloadRunning());
    // Port 0 is still there and could have been written. That it is untouched shows that the
    // members are compared before the first write, not one by one during it.
    EXPECT_EQ(raw(0, controller().disks[0].configLba), Sector{});
    EXPECT_EQ(raw(0, 0), Sector{}); // no fresh boot sector either
    // Port 0 is back among the available disks with ports 2 and 3.
    EXPECT_EQ(lines(*page, kAvailableList).size(), 3u);
}

} // namespace
} // namespace kov::test
