// Deleting arrays (keeping the data or not) and degrading a RAID 0+1 on the emulated machine.
#include "library/SectorIo.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/DeleteArray.h"
#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

namespace kov::test {
namespace {

using Sector = std::array<std::uint8_t, 512>;
using DeleteOnEmulator = PagesFixture;

// Sector 0 with one active partition and a disk signature of its own.
Sector partitionedBootSector() {
    // The offsets are those of a master boot record: the disk signature at 440, the first
    // partition entry at 446 with its active flag, type at 450, start at 454 and length at 458,
    // and the closing 55 AA. The partition covers sectors 63 to 1062.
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

// Reads through the assembled array, so the result depends on member order and block size as the
// driver sees them. The check is an EXPECT because a GoogleTest ASSERT cannot be used in a
// function that returns a value.
std::vector<std::uint8_t> readArray(emu::Machine& m, int arrayIndex, std::uint32_t sectors) {
    std::vector<std::uint8_t> data(std::size_t{sectors} * 512);
    EXPECT_TRUE(m.readArray(0, arrayIndex, 0, data).ok);
    return data;
}

TEST_F(DeleteOnEmulator, DeletingAMirrorKeepsPartitionsAndResignsTheDisks) {
    createAndReload(*inventory, kTypeRaid1, {0, 4});
    for (int p : {0, 1})
        ASSERT_TRUE(emu().writeDisk({0, p, 0}, 0, partitionedBootSector()).ok);
    // The boot sectors were written behind the inventory's back, so its records must be read again
    // before the array counts as bootable.
    inventory->refreshController(0, false);
    const int a = arrayWithSet(0x30);
    ASSERT_GE(a, 0);
    ASSERT_EQ(controller().arrays[a].bootable, 1);

    box.queueAnswer(MsgAnswer::Yes); // boot-disk warning
    box.queueAnswer(MsgAnswer::Yes); // confirmation
    // The last argument selects the action: 0 deletes, 1 degrades. The bootable array brings up
    // the warning first, so the queued answers are used in that order.
    EXPECT_EQ(ConfirmAndDelete(*inventory, 0, a, 0), ChangeResult::Applied);
    const auto shown = box.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, kDeleteBootWarning);
    EXPECT_EQ(shown[0].caption, "Warning Message");
    EXPECT_EQ(shown[1].text, "After deleteing, two members changed as single disk reserving the "
                             "same data of KovRAID1_SET0.\n\nPlease make sure that you want to "
                             "delete KovRAID1_SET0 ?");
    EXPECT_EQ(shown[1].caption, "Confirming Message");
    EXPECT_EQ(shown[1].buttons, MsgButtons::YesNo);
    EXPECT_EQ(shown[1].icon, MsgIcon::Exclamation);

    ASSERT_TRUE(RefreshAfterChange(*inventory));
    inventory->refreshController(0, false);
    EXPECT_LT(arrayWithSet(0x30), 0);
    EXPECT_EQ(controller().singleDiskCount, 4);
    for (int p : {0, 1}) {
        Sector expected = partitionedBootSector();
        // Both disks carry the same sector 0, signature included. As single disks they need
        // signatures of their own, so the expected value is worked out from the port, and every
        // other byte has to stay as it was.
        storeLe32(expected.data() + 440, diskSignatureFor(static_cast<std::uint8_t>(p), 0));
        EXPECT_EQ(rawSector(p, 0), expected);
        // A zeroed configuration sector is what turns a member back into a single disk.
        EXPECT_EQ(rawSector(p, disk(4 * p).configLba), Sector{});
    }
}

TEST_F(DeleteOnEmulator, DeletingAStripeLeavesFreshBootSectors) {
    createAndReload(*inventory, kTypeRaid0, {8, 12});
    for (int p : {2, 3})
        ASSERT_TRUE(emu().writeDisk({0, p, 0}, 0, partitionedBootSector()).ok);
    inventory->refreshController(0, false);
    const int a = arrayWithSet(0x20);
    ASSERT_GE(a, 0);
    // A default answer serves the boot warning and the confirmation alike, so only the last text
    // needs checking.
    box.setDefaultAnswer(MsgAnswer::Yes);
    EXPECT_EQ(ConfirmAndDelete(*inventory, 0, a, 0), ChangeResult::Applied);
    EXPECT_EQ(box.texts().back(),
              "After deleteing, all members of KovRAID0_SET0 changed as single disk with all "
              "data losing.\n\nPlease make sure that you want to delete KovRAID0_SET0 ?");
    for (int p : {2, 3}) {
        // A stripe's partition table describes the array, not one of its disks, so here sector 0
        // is replaced on both members where the mirror's was kept.
        EXPECT_EQ(rawSector(p, 0), freshBootSector(static_cast<std::uint8_t>(p), 0));
        EXPECT_EQ(rawSector(p, disk(4 * p).configLba), Sector{});
        // No reload has run yet, so these are the marks the delete itself leaves in the records;
        // the reload clears configDirty.
        EXPECT_EQ(disk(4 * p).configDirty, 1);
        EXPECT_EQ(disk(4 * p).hasConfig, 0);
    }
}

TEST_F(DeleteOnEmulator, NoToAQuestionChangesNothing) {
    createAndReload(*inventory, kTypeRaid1, {0, 4});
    ASSERT_TRUE(emu().writeDisk({0, 0, 0}, 0, partitionedBootSector()).ok);
    inventory->refreshController(0, false);
    const int a = arrayWithSet(0x30);
    const RaidConfigSector before = configOf(0);
    // Pass 0 says No to the boot warning, so one box appears; pass 1 says Yes to it and No to the
    // confirmation, so two appear. Both must end without a result and without a write.
    for (int yesBeforeNo : {0, 1}) {
        box.clear();
        if (yesBeforeNo)
            box.queueAnswer(MsgAnswer::Yes);
        box.queueAnswer(MsgAnswer::No);
        EXPECT_FALSE(ConfirmAndDelete(*inventory, 0, a, 0).has_value());
        EXPECT_EQ(box.count(), 1u + yesBeforeNo);
        const RaidConfigSector now = configOf(0);
        EXPECT_EQ(std::memcmp(&before, &now, 512), 0);
        EXPECT_EQ(rawSector(0, 0), partitionedBootSector());
    }
}

TEST_F(DeleteOnEmulator, UnreadableSectorZeroIsLeftButTheConfigurationIsCleared) {
    createAndReload(*inventory, kTypeRaid1, {0, 4});
    ASSERT_TRUE(emu().writeDisk({0, 1, 0}, 0, partitionedBootSector()).ok);
    // The fault covers only sector 0 of port 1, so the configuration sector of that disk can still
    // be reached.
    emu().addDiskFault({0, {0, 1, 0}, emu::IoKind::Read, 0, 1, 0});
    // Keeping the data means reading sector 0, changing its signature and writing it back. When
    // the read fails there is nothing sound to write, so the sector is left alone and the delete
    // still counts as applied.
    EXPECT_EQ(DeleteArray(*inventory, 0, arrayWithSet(0x30), true), ChangeResult::Applied);
    EXPECT_EQ(rawSector(1, 0), partitionedBootSector());
    EXPECT_EQ(rawSector(1, disk(4).configLba), Sector{});
}

TEST_F(DeleteOnEmulator, RefusedRefreshShowsTheActionsText) {
    struct Case {
        std::uint32_t type;
        bool degrade;
        const char* text;
    } cases[] = {
        {kTypeRaid0, false,
         "Fail to refresh the device after deleting.\nPlease restart windows to refresh it."},
        {kTypeRaid01, true,
         "Fail to refresh the device after degrading.\nPlease restart windows to refresh it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Creating an array needs a working refresh, so no refusal may be in force at this point.
        emu().clearRequestFaults();
        createAndReload(*inventory, c.type, {0, 4, 8, 12});
        const int a = arrayWithSet(static_cast<std::uint8_t>(c.type << 4));
        ASSERT_GE(a, 0);
        // Set only after the array exists, so that the refusal meets the refresh of the delete or
        // degrade and not the one that ends the creation.
        emu().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 0});
        box.clear();
        const ChangeResult result =
            c.degrade ? DegradeArray(*inventory, 0, a) : DeleteArray(*inventory, 0, a, false);
        // ApplyFailed, unlike WriteFailed, means that the member writes went through and only the
        // driver's re-read was refused.
        EXPECT_EQ(result, ChangeResult::ApplyFailed);
        EXPECT_EQ(box.texts(), std::vector<std::string>{c.text});
        // Back to single disks.
        emu().clearRequestFaults();
        // The members are claimed and cleared one at a time, because a degrade leaves them in two
        // separate RAID 0 sets.
        for (int d : {0, 4, 8, 12})
            ASSERT_TRUE(inventory->writeConfigSector(
                inventory->claimDisks(0, std::array{std::uint8_t(d)}), 0, d, RaidConfigSector{}));
        // The restart makes the emulated driver assemble its arrays from the cleared sectors, so
        // the next case starts from four single disks.
        emu().restart();
        ASSERT_TRUE(RefreshAfterChange(*inventory));
        inventory->refreshController(0, false);
    }
}

// A configuration write that fails part-way: the driver still re-reads what was written, so
// the rest shows as a broken array, and deleting that finishes the job.
TEST_F(DeleteOnEmulator, AFailedWriteLeavesABrokenArrayThatCanBeDeletedAgain) {
    createAndReload(*inventory, kTypeRaid0, {0, 4});
    const int a = arrayWithSet(0x20);
    ASSERT_GE(a, 0);
    // Taken from the record, since the delete goes through the members in that order. The fault
    // then strikes after the first member's configuration is already cleared.
    const std::uint8_t second = controller().arrays[a].members[1].diskIndex;
    emu().addDiskFault(
        {0, {0, disk(second).port, 0}, emu::IoKind::Write, disk(second).configLba, 1, 1});
    EXPECT_EQ(DeleteArray(*inventory, 0, a, false), ChangeResult::WriteFailed);
    ASSERT_TRUE(RefreshAfterChange(*inventory));
    const int left = arrayWithSet(0x20);
    ASSERT_GE(left, 0);
    EXPECT_EQ(controller().arrays[left].broken, 1);
    EXPECT_EQ(controller().arrays[left].presentMembers, 1);
    // The first member became a single disk before the failure, so the second is the one that
    // still claims to belong to the stripe.
    EXPECT_EQ(controller().arrays[left].members[0].diskIndex, second);

    // This delete starts from a broken record with a single member and has to write the very
    // sector that failed before.
    EXPECT_EQ(DeleteArray(*inventory, 0, left, false), ChangeResult::Applied);
    ASSERT_TRUE(RefreshAfterChange(*inventory));
    EXPECT_EQ(controller().arrayCount, 0);
    for (int d : {0, 4})
        EXPECT_EQ(rawSector(disk(d).port, disk(d).configLba), Sector{}) << "disk " << d;
}

using DegradeOnEmulator = PagesFixture;

TEST_F(DegradeOnEmulator, TwoStripesKeepTheHalvesOfTheMirroredStripe) {
    const CreateRequest r = createAndReload(*inventory, kTypeRaid01, {0, 4, 8, 12});
    const int a = arrayWithSet(0x40);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(HasCompleteHalf(controller().arrays[a]));
    // Enough sectors to cross many stripe blocks of both members of each half.
    const std::uint32_t sectors = std::min<std::uint32_t>(r.capacity, 2048);
    std::vector<std::uint8_t> content(std::size_t{sectors} * 512);
    for (std::uint32_t lba = 0; lba < sectors; ++lba)
        emu::Machine::seededSector(3, lba, std::span(content).subspan(lba * 512, 512));
    const auto written = emu().writeArray(0, a, 0, content);
    ASSERT_TRUE(written.ok) << written.error;
    // Kept from before the degrade, because the new sectors are checked against the old creation
    // value, block size and capacity.
    const RaidConfigSector before = configOf(0);
    // Only the record in memory is changed. It makes set 0 look taken, so the two stripes must get
    // 0x21 and 0x22 instead of 0x20 and 0x21.
    controller().arrays[3].setId = 0x20; // a RAID 0 set 0 in use elsewhere

    box.setDefaultAnswer(MsgAnswer::Yes);
    EXPECT_EQ(ConfirmAndDelete(*inventory, 0, a, 1), ChangeResult::Applied);
    EXPECT_EQ(box.texts().back(),
              "After degrading, members changed as two Raid 0 array reserving the same data of "
              "KovRAID0+1_SET0.\nIf KovRAID0+1_SET0 is broken, one of them would be a broken "
              "Raid 0 array.\n\nPlease make sure that you want to delete KovRAID0+1_SET0 ?");
    ASSERT_TRUE(RefreshAfterChange(*inventory));

    // Slots of the RAID 0+1 follow its descriptor 0x44132410: ports 1, 3 | 2, 4.
    struct Half {
        std::uint8_t setId;
        std::array<int, 2> disks;
        // Read by hex digits: type, member count, then the member ports counted from one.
        // 0x44132410 is type 4 with four members on ports 1, 3, 2, 4, so its halves become
        // 0x22130010 for ports 1 and 3 and 0x22240010 for ports 2 and 4.
        std::uint32_t descriptor;
        // Added to the old array's creation value, so the halves differ from each other and from
        // the array they came from.
        std::uint32_t createdDelta;
        const char* name;
    } halves[] = {{0x21, {0, 8}, 0x22130010, 16, "KovRaid0_SET1"},
                  {0x22, {4, 12}, 0x22240010, 32, "KovRaid0_SET2"}};
    for (const Half& h : halves) {
        SCOPED_TRACE(h.name);
        const int n = arrayWithSet(h.setId);
        ASSERT_GE(n, 0);
        const ArrayRecord& array = controller().arrays[n];
        EXPECT_EQ(array.type, kTypeRaid0);
        EXPECT_EQ(array.broken, 0);
        // Stripes made by a degrade are spelled KovRaid0, while created ones are KovRAID0, so the
        // exact name also shows which path made them.
        EXPECT_EQ(recordText(array.name), h.name);
        for (int d : h.disks) {
            const RaidConfigSector s = configOf(d);
            EXPECT_EQ(std::uint32_t{s.descriptor}, h.descriptor);
            EXPECT_EQ(std::uint32_t{s.created}, before.created + h.createdDelta);
            EXPECT_EQ(s.memberPort, disk(d).port + 1);
            EXPECT_EQ(std::uint32_t{s.blockSize}, before.blockSize);
            // Each half of a RAID 0+1 holds all of its data, so the capacity carries over without
            // being halved.
            EXPECT_EQ(std::uint32_t{s.capacity}, before.capacity);
        }
        ASSERT_GE(array.capacity, sectors);
        // Both halves must return everything that was written. The comparison starts at array
        // sector 0, so a fresh boot sector written by the degrade would fail it too.
        EXPECT_TRUE(readArray(emu(), n, sectors) == content);
    }
}

TEST_F(DegradeOnEmulator, MissingMemberLeavesABrokenStripeWithItsDataIntact) {
    createAndReload(*inventory, kTypeRaid01, {0, 4, 8, 12});
    // Port 2 (disk 4) holds slot 2; its partner in the second half is port 4 (disk 12).
    const std::uint32_t lastData = disk(12).configLba;
    // Covers the sectors below the configuration sector, which is left out because the degrade has
    // to rewrite it.
    std::vector<std::uint8_t> before(std::size_t{lastData} * 512);
    ASSERT_TRUE(emu().readDisk({0, 3, 0}, 0, before).ok);
    ASSERT_TRUE(emu().unplug({0, 1, 0}, true).ok);
    inventory->refreshController(0, false);
    const int a = arrayWithSet(0x40);
    ASSERT_GE(a, 0);
    ASSERT_EQ(controller().arrays[a].broken, 1);
    ASSERT_EQ(controller().arrays[a].presentMembers, 3);

    EXPECT_EQ(DegradeArray(*inventory, 0, a), ChangeResult::Applied);
    ASSERT_TRUE(RefreshAfterChange(*inventory));
    // With no other RAID 0 in the way the sets start at 0: the first half, disks 0 and 8, gets
    // 0x20 and the half that lost a disk gets 0x21.
    const int whole = arrayWithSet(0x20);
    const int broken = arrayWithSet(0x21);
    ASSERT_GE(whole, 0);
    ASSERT_GE(broken, 0);
    EXPECT_EQ(controller().arrays[whole].broken, 0);
    EXPECT_EQ(controller().arrays[broken].broken, 1);
    EXPECT_EQ(controller().arrays[broken].type, kTypeRaid0);
    EXPECT_EQ(controller().arrays[broken].presentMembers, 1);
    // The member list holds the disks that are present, so disk 12 is entry 0 although it is the
    // second disk of its stripe.
    EXPECT_EQ(controller().arrays[broken].members[0].diskIndex, 12);
    // The descriptor still names ports 2 and 4, which is how a stripe with one disk present can be
    // seen as broken.
    EXPECT_EQ(std::uint32_t{configOf(12).descriptor}, 0x22240010u);

    std::vector<std::uint8_t> after(before.size());
    ASSERT_TRUE(emu().readDisk({0, 3, 0}, 0, after).ok);
    EXPECT_TRUE(before == after);
}

// A degrade that stops at a failed write (on the second, third or last member written) is
// finished by degrading what is left of the RAID 0+1: both RAID 0 arrays end whole, with their
// own sets and the mirrored stripe's data.
TEST_F(DegradeOnEmulator, AFailedWriteIsFinishedByDegradingAgain) {
    // Slots of the RAID 0+1 follow its descriptor 0x44132410: disks 0, 8 | 4, 12, written in
    // that order.
    for (int failing : {8, 4, 12}) {
        SCOPED_TRACE("failing disk " + std::to_string(failing));
        // The round before left two RAID 0 arrays on these disks, and they must be single disks
        // again before a new RAID 0+1 can be created.
        for (int d : {0, 4, 8, 12})
            ASSERT_TRUE(inventory->writeConfigSector(
                inventory->claimDisks(0, std::array{std::uint8_t(d)}), 0, d, RaidConfigSector{}));
        emu().restart();
        ASSERT_TRUE(RefreshAfterChange(*inventory));
        inventory->refreshController(0, false);
        const CreateRequest r = createAndReload(*inventory, kTypeRaid01, {0, 4, 8, 12});
        const int a = arrayWithSet(0x40);
        ASSERT_GE(a, 0);
        const std::uint32_t sectors = std::min<std::uint32_t>(r.capacity, 1024);
        std::vector<std::uint8_t> content(std::size_t{sectors} * 512);
        // The failing disk's number is the seed, so each round writes other content and data left
        // from the round before cannot pass for it.
        for (std::uint32_t lba = 0; lba < sectors; ++lba)
            emu::Machine::seededSector(failing, lba, std::span(content).subspan(lba * 512, 512));
        ASSERT_TRUE(emu().writeArray(0, a, 0, content).ok);

        // Aimed at the one configuration sector, so the members earlier in the order already
        // belong to RAID 0 when the degrade stops. With disk 4 failing, disks 0 and 8 are
        // converted and 4 and 12 are not.
        emu().addDiskFault(
            {0, {0, disk(failing).port, 0}, emu::IoKind::Write, disk(failing).configLba, 1, 1});
        EXPECT_EQ(DegradeArray(*inventory, 0, a), ChangeResult::WriteFailed);
        ASSERT_TRUE(RefreshAfterChange(*inventory));
        const int left = arrayWithSet(0x40);
        ASSERT_GE(left, 0);
        EXPECT_EQ(controller().arrays[left].broken, 1);
        // When disk 12 is the one that failed, it alone remains in the RAID 0+1. No half is
        // complete in that record any more, yet finishing the degrade must be allowed.
        ASSERT_TRUE(IsDegradePossible(*inventory, 0, left));
        // The rest must join the stripe that was begun. With disk 8 failing, disk 0 already
        // carries set 0x20, so disk 8 has to get 0x20 as well; a newly chosen set would leave two
        // broken stripes.
        EXPECT_EQ(DegradeArray(*inventory, 0, left), ChangeResult::Applied);
        ASSERT_TRUE(RefreshAfterChange(*inventory));

        EXPECT_LT(arrayWithSet(0x40), 0);
        const struct {
            std::uint8_t setId;
            std::array<int, 2> disks;
        } halves[] = {{0x20, {0, 8}}, {0x21, {4, 12}}};
        for (const auto& h : halves) {
            const int n = arrayWithSet(h.setId);
            ASSERT_GE(n, 0);
            const ArrayRecord& array = controller().arrays[n];
            EXPECT_EQ(array.type, kTypeRaid0);
            EXPECT_EQ(array.broken, 0);
            // Two members and no broken mark show that the disk written late was joined with its
            // partner.
            EXPECT_EQ(array.presentMembers, 2);
            for (int d : h.disks)
                EXPECT_EQ(configOf(d).setId, h.setId) << "disk " << d;
            EXPECT_TRUE(readArray(emu(), n, sectors) == content);
        }
    }
}

// A member entry that names no disk record (a position beyond the sixteen) is left out like a
// missing member: nothing is written for it, the complete half is degraded.
TEST_F(DegradeOnEmulator, AnEntryBeyondTheDiskRecordsIsSkipped) {
    createAndReload(*inventory, kTypeRaid01, {0, 4, 8, 12});
    const int a = arrayWithSet(0x40);
    ASSERT_GE(a, 0);
    // Entry 1 holds slot 1 (disk 8), in the first half.
    controller().arrays[a].members[1].diskIndex = kUnset8;
    // Disks 4 and 12 still form a complete half, which is enough for the degrade to go ahead.
    EXPECT_EQ(DegradeArray(*inventory, 0, a), ChangeResult::Applied);
    for (int d : {0, 4, 12})
        EXPECT_EQ(configOf(d).type(), kTypeRaid0) << "disk " << d;
    // The disk itself is still there, and its untouched sector shows that the entry was passed
    // over and not written by some other index.
    EXPECT_EQ(configOf(8).type(), kTypeRaid01);
}

TEST_F(DegradeOnEmulator, WithoutACompleteHalfNothingIsWritten) {
    createAndReload(*inventory, kTypeRaid01, {0, 4, 8, 12});
    // Ports 1 and 2 hold slots 0 and 2: one member of each half.
    ASSERT_TRUE(emu().unplug({0, 2, 0}, true).ok);
    // Disks 8 and 12 are gone now, leaving 0 and 4. Two of four members are present, but neither
    // half can supply all the data.
    ASSERT_TRUE(emu().unplug({0, 3, 0}, true).ok);
    inventory->refreshController(0, false);
    const int a = arrayWithSet(0x40);
    ASSERT_GE(a, 0);
    ASSERT_FALSE(HasCompleteHalf(controller().arrays[a]));
    const RaidConfigSector before = configOf(0);
    // The degrade refuses by itself here, called without the page's questions before it, and must
    // do so ahead of its first write.
    EXPECT_EQ(DegradeArray(*inventory, 0, a), ChangeResult::NotPossible);
    const RaidConfigSector now = configOf(0);
    // All 512 bytes are compared, so a change to any field of the sector would be noticed.
    EXPECT_EQ(std::memcmp(&before, &now, 512), 0);
}

} // namespace
} // namespace kov::test
