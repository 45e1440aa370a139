// The delete / rebuild page on the emulated machine, driven by control id: the details and
// notes, delete and degrade with their questions and what they leave on the disks, the
// reload on a timer, and the rebuild dialog.
#include "raid/pages/qt/DeleteRaid.h"

#include "library/SectorIo.h"
#include "platform/driver/Endian.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/DeleteArray.h"
#include "raid/pages/DeletePageText.h"
#include "tests/gui/PagesGuiRig.h"

#include <QPlainTextEdit>

#include <array>

namespace kov::test {
namespace {

using Sector = std::array<std::uint8_t, 512>;

using namespace delete_ctl;

// A boot sector in MBR layout: disk signature 0xDEADBEEF at 440, then one active partition entry
// at 446 with its type at 450, start LBA 63 at 454 and length 1000 at 458, closed by 55 AA. The
// easily recognised signature lets a test tell a rewritten signature from a rewritten sector.
Sector partitioned() {
    Sector s{};
    storeLe32(s.data() + 440, 0xDEADBEEF);
    s[446] = 0x80;
    s[450] = 0x07;
    storeLe32(s.data() + 454, 63);
    storeLe32(s.data() + 458, 1000);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// SetUp builds the inventory but not the page; a test calls open() itself once the arrays it wants
// are in place. `page` is declared after `rig`, so it is destroyed first, while the inventory it
// was given still exists.
struct DeletePage : ::testing::Test {
    PagesGuiRig rig{"r2-small"};
    std::unique_ptr<DeleteRaid> page;
    void SetUp() override { rig.makeInventory(); }
    void open() { page = std::make_unique<DeleteRaid>(*rig.inventory, rig.copyDialogs); }
    ControllerRecord& controller() { return rig.inventory->controllers[0]; }
    // Reads straight from the emulated disk, so it shows what was really written and not what the
    // inventory remembers. A failed read is recorded as a test failure and the sector comes back
    // zeroed.
    Sector raw(int port, std::uint64_t lba) {
        Sector s{};
        EXPECT_TRUE(rig.machine.machine().readDisk({0, port, 0}, lba, s).ok);
        return s;
    }
    std::string members() {
        return control<QPlainTextEdit>(*page, kMembers)->toPlainText().toStdString();
    }
};

TEST_F(DeletePage, NoArray) {
    open();
    EXPECT_EQ(rig.inventory->deletePage, page.get());
    EXPECT_TRUE(lines(*page, kArrayList).empty());
    for (int id : {kStatus, kCapacity, kBootAbility, kBlockSize, kCompletedRaid0})
        EXPECT_EQ(text(*page, id), "-") << id;
    EXPECT_EQ(members(), "-");
    for (int id : {kDelete, kRebuild, kDeleteAll, kDegrade})
        EXPECT_FALSE(enabled(*page, id)) << id;
    EXPECT_EQ(text(*page, kDeleteNote), DeleteNote(nullptr, 0));
    EXPECT_EQ(text(*page, kRebuildNote), RebuildNote(nullptr));
}

TEST_F(DeletePage, DeletingAMirrorKeepsItsPartitions) {
    createArray(*rig.inventory, kTypeRaid1, {0, 4});
    for (int p : {0, 1})
        ASSERT_TRUE(rig.machine.machine().writeDisk({0, p, 0}, 0, partitioned()).ok);
    rig.inventory->refreshController(0, false);
    open();
    EXPECT_EQ(lines(*page, kArrayList), std::vector<std::string>{"[ 1 ] : KovRAID1_SET0"});
    EXPECT_EQ(text(*page, kStatus), "Normal RAID 1 (Mirror)");
    EXPECT_EQ(text(*page, kBootAbility), "Bootable Array");
    EXPECT_EQ(text(*page, kBlockSize), "-");
    EXPECT_EQ(members(), "KOV KD-1M  (SATA-1)\nKOV KD-2M  (SATA-2)\n");
    EXPECT_FALSE(enabled(*page, kRebuild));
    EXPECT_FALSE(enabled(*page, kDeleteAll));

    // No to the boot-disk warning: nothing written, the buttons come back.
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{kDeleteBootWarning});
    EXPECT_TRUE(enabled(*page, kDelete));
    EXPECT_EQ(raw(0, 0), partitioned());

    rig.boxes.clear();
    rig.machine.useManualRefresh();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    ASSERT_EQ(rig.boxes.count(), 2u);
    EXPECT_EQ(rig.boxes.shown()[1].text,
              DeleteConfirmation(DeleteAction::DeleteKeepData, "KovRAID1_SET0"));
    EXPECT_FALSE(enabled(*page, kDelete)); // until the reload
    EXPECT_TRUE(page->reloadRunning());
    rig.machine.completeRefreshes();
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    EXPECT_TRUE(lines(*page, kArrayList).empty());
    EXPECT_EQ(controller().singleDiskCount, 4);
    for (int p : {0, 1}) {
        Sector expected = partitioned();
        storeLe32(expected.data() + 440, diskSignatureFor(static_cast<std::uint8_t>(p), 0));
        EXPECT_EQ(raw(p, 0), expected);
        EXPECT_EQ(raw(p, controller().disks[p * 4].configLba), Sector{});
    }
}

TEST_F(DeletePage, DeletingAStripeClearsItsDisks) {
    createArray(*rig.inventory, kTypeRaid0, {8, 12});
    open();
    EXPECT_EQ(text(*page, kBlockSize), " 64 K");
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts(), std::vector<std::string>{DeleteConfirmation(
                                     DeleteAction::DeleteFresh, "KovRAID0_SET0")});
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    for (int p : {2, 3}) {
        EXPECT_EQ(raw(p, 0), freshBootSector(static_cast<std::uint8_t>(p), 0));
        EXPECT_EQ(raw(p, controller().disks[p * 4].configLba), Sector{});
    }
    EXPECT_TRUE(lines(*page, kArrayList).empty());
}

// A member another program uses: the page says which disk, writes nothing, and comes back as
// it was with its buttons.
TEST_F(DeletePage, AMemberInUseByAnotherProgramLeavesTheArray) {
    createArray(*rig.inventory, kTypeRaid0, {8, 12});
    open();
    auto otherProgram = rig.machine.newClient();
    ASSERT_EQ(otherProgram
                  ->openClaim(controller().physicalDrivePath.data(), std::array{DiskPosition{3, 0}})
                  .refusal,
              ClaimRefusal::None);
    const Sector before = raw(3, 0);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    ASSERT_EQ(rig.boxes.texts().size(), 2u);
    EXPECT_EQ(rig.boxes.texts()[1], "Disk 4 (KOV KD-3M) is in use by another program.\nNothing "
                                    "has been written. Try again when that program has finished.");
    EXPECT_FALSE(page->reloadRunning());
    EXPECT_EQ(raw(3, 0), before);
    EXPECT_NE(raw(3, controller().disks[12].configLba), Sector{});
    EXPECT_EQ(lines(*page, kArrayList), std::vector<std::string>{"[ 1 ] : KovRAID0_SET0"});
    EXPECT_TRUE(enabled(*page, kDelete));
}

TEST_F(DeletePage, DegradingAMirroredStripeKeepsItsData) {
    createArray(*rig.inventory, kTypeRaid01, {0, 4, 8, 12});
    open();
    EXPECT_EQ(text(*page, kCompletedRaid0), "Yes");
    EXPECT_TRUE(checked(*page, kDeleteAll));
    EXPECT_TRUE(enabled(*page, kDeleteAll));
    EXPECT_TRUE(enabled(*page, kDegrade));
    click(*page, kDegrade);
    EXPECT_EQ(page->degradeOption(), 1);
    EXPECT_FALSE(checked(*page, kDeleteAll));
    EXPECT_EQ(text(*page, kDeleteNote).rfind("<Degrade Note>", 0), 0u);

    const int a = page->selectedArray();
    const std::uint32_t sectors = 1024;
    std::vector<std::uint8_t> content(std::size_t{sectors} * 512);
    for (std::uint32_t lba = 0; lba < sectors; ++lba)
        emu::Machine::seededSector(5, lba, std::span(content).subspan(lba * 512, 512));
    ASSERT_TRUE(rig.machine.machine().writeArray(0, a, 0, content).ok);

    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts().back(),
              DeleteConfirmation(DeleteAction::Degrade, "KovRAID0+1_SET0"));
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    EXPECT_EQ(lines(*page, kArrayList),
              (std::vector<std::string>{"[ 1 ] : KovRaid0_SET0", "[ 2 ] : KovRaid0_SET1"}));
    for (int k = 0; k < 2; ++k) {
        const int n = control<QListWidget>(*page, kArrayList)->item(k)->data(Qt::UserRole).toInt();
        std::vector<std::uint8_t> half(content.size());
        ASSERT_TRUE(rig.machine.machine().readArray(0, n, 0, half).ok);
        EXPECT_TRUE(half == content) << "half " << k;
    }
}

TEST_F(DeletePage, BrokenMirrorOffersTheRebuild) {
    createArray(*rig.inventory, kTypeRaid1, {0, 4});
    // Port 1 holds disk 4, the second half. The inventory learns of the loss through the refresh
    // that follows.
    ASSERT_TRUE(rig.machine.machine().unplug({0, 1, 0}, false).ok);
    rig.inventory->refreshController(0, false);
    open();
    EXPECT_EQ(text(*page, kStatus), "Broken RAID 1 (Mirror)");
    EXPECT_EQ(text(*page, kRebuildNote), RebuildNote(&controller().arrays[page->selectedArray()]));
    ASSERT_TRUE(enabled(*page, kRebuild));
    click(*page, kRebuild);
    // The launcher is a recorder: no dialog opens, and the buttons stay disabled until the page is
    // told to refresh.
    ASSERT_EQ(rig.copyDialogs.calls.size(), 1u);
    EXPECT_EQ(rig.copyDialogs.calls[0].dialog, "Rebuild");
    EXPECT_EQ(rig.copyDialogs.calls[0].arrayIndex, page->selectedArray());
    // The page hands itself over as its hooks interface; the cast gives the address of that base,
    // which is what was recorded.
    EXPECT_EQ(rig.copyDialogs.calls[0].page, static_cast<DeletePageHooks*>(page.get()));
    EXPECT_FALSE(enabled(*page, kDelete));
    page->RefreshDeletePage(); // as the rebuild dialog does when it closes
    EXPECT_TRUE(enabled(*page, kRebuild));
}

// What a hot-plug event does while a question is open: the driver assembles the arrays again
// and the handler refreshes the inventory and the page.
void hotPlugRefresh(PagesGuiRig& rig, DeleteRaid& page) {
    rig.inventory->mapPhysicalDrive(0);
    rig.inventory->refreshController(0, true);
    page.RefreshDeletePage();
}

// A JBOD on ports 0 and 2 and a RAID 0 on ports 1 and 3; the JBOD's disks pulled and one
// returned, so the RAID 0 comes first. While its confirmation is open, the JBOD's other disk
// returns and takes the first slot: Yes deletes the RAID 0 all the same, wherever it is now.
TEST_F(DeletePage, YesDeletesTheArrayItConfirmedAfterTheArraysMoved) {
    createArray(*rig.inventory, kTypeJbod, {0, 8});
    createArray(*rig.inventory, kTypeRaid0, {4, 12});
    emu::Machine& m = rig.machine.machine();
    ASSERT_TRUE(m.unplug({0, 0, 0}, false).ok);
    ASSERT_TRUE(m.unplug({0, 2, 0}, false).ok);
    ASSERT_TRUE(m.plug({0, 2, 0}).ok);
    rig.inventory->refreshController(0, true);
    open();
    ASSERT_EQ(text(*page, kStatus), "Normal RAID 0 (Stripe)");
    const int stripeSlot = page->selectedArray();
    const Sector jbodBoot = raw(0, 0);
    const Sector jbodConfig[] = {raw(0, controller().disks[0].configLba),
                                 raw(2, controller().disks[8].configLba)};

    rig.boxes.whileShowing(DeleteConfirmation(DeleteAction::DeleteFresh, "KovRAID0_SET0"), [&] {
        ASSERT_TRUE(m.plug({0, 0, 0}).ok);
        hotPlugRefresh(rig, *page);
        ASSERT_NE(controller().arrays[stripeSlot].type, kTypeRaid0); // the slot holds the JBOD
    });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));

    EXPECT_EQ(raw(0, 0), jbodBoot);
    EXPECT_EQ(raw(0, controller().disks[0].configLba), jbodConfig[0]);
    EXPECT_EQ(raw(2, controller().disks[8].configLba), jbodConfig[1]);
    for (int p : {1, 3}) {
        EXPECT_EQ(raw(p, 0), freshBootSector(static_cast<std::uint8_t>(p), 0));
        EXPECT_EQ(raw(p, controller().disks[p * 4].configLba), Sector{});
    }
    EXPECT_EQ(lines(*page, kArrayList), std::vector<std::string>{"[ 1 ] : KovJBOD_SET0"});
    EXPECT_EQ(text(*page, kStatus), "Normal JBOD");
}

// A member leaves while the question is open: the array confirmed is no more, nothing is
// written and the page shows what the controller holds now.
TEST_F(DeletePage, AnArrayThatChangedUnderTheQuestionIsLeftAlone) {
    createArray(*rig.inventory, kTypeRaid0, {0, 4});
    // The survivor's sectors, which a delete would change.
    ASSERT_TRUE(rig.machine.machine().writeDisk({0, 0, 0}, 0, partitioned()).ok);
    open();
    const Sector config = raw(0, controller().disks[0].configLba);
    rig.boxes.whileShowing(DeleteConfirmation(DeleteAction::DeleteFresh, "KovRAID0_SET0"), [&] {
        ASSERT_TRUE(rig.machine.machine().unplug({0, 1, 0}, false).ok);
        hotPlugRefresh(rig, *page);
    });
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts().back(), kTargetsChanged);
    EXPECT_FALSE(page->reloadRunning());
    EXPECT_EQ(raw(0, controller().disks[0].configLba), config);
    EXPECT_EQ(raw(0, 0), partitioned());
    EXPECT_EQ(text(*page, kStatus), "Broken RAID 0 (Stripe)");
    EXPECT_TRUE(enabled(*page, kDelete));
}

// The second member refuses every write: the delete stops there, says so, and the reload shows
// what the driver made of the disks, a broken stripe that the page can delete again.
TEST_F(DeletePage, AFailedWriteIsShownAndThePageReloads) {
    createArray(*rig.inventory, kTypeRaid0, {0, 4});
    open();
    rig.machine.machine().failRequest({emu::DriverRequest::VendorWrite, 0, 1, -1, 0});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts().back(), kChangeWriteFailed);
    EXPECT_TRUE(page->reloadRunning());
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    EXPECT_EQ(raw(0, controller().disks[0].configLba), Sector{});
    EXPECT_EQ(lines(*page, kArrayList), std::vector<std::string>{"[ 1 ] : KovRAID0_SET0"});
    EXPECT_EQ(text(*page, kStatus), "Broken RAID 0 (Stripe)");
    EXPECT_TRUE(enabled(*page, kDelete));
    EXPECT_EQ(controller().singleDiskCount, 3); // the member that was cleared is single again

    rig.machine.machine().clearRequestFaults();
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    ASSERT_TRUE(waitUntil([&] { return !page->reloadRunning(); }));
    EXPECT_TRUE(lines(*page, kArrayList).empty());
    EXPECT_EQ(controller().singleDiskCount, 4);
}

TEST_F(DeletePage, RefusedRefreshLeavesTheButtonsDisabled) {
    createArray(*rig.inventory, kTypeJbod, {0, 4});
    open();
    // Armed after the array is created, so a refresh made during the setup cannot be the one
    // refused.
    rig.machine.machine().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 0});
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    click(*page, kDelete);
    EXPECT_EQ(rig.boxes.texts().back(),
              "Fail to refresh the device after deleting.\nPlease restart windows to refresh it.");
    // No reload was started, so nothing enables the buttons again.
    EXPECT_FALSE(page->reloadRunning());
    EXPECT_FALSE(enabled(*page, kDelete));
    EXPECT_FALSE(enabled(*page, kRebuild));
}

} // namespace
} // namespace kov::test
