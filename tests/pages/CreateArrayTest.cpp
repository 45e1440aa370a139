// Creating each array type on the emulated machine: what the driver assembles, and the bytes
// of every member's configuration sector and boot sector.
#include "library/SectorIo.h"
#include "raid/pages/ArrayNames.h"
#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

namespace kov::test {
namespace {

using CreateOnEmulator = PagesFixture;

struct TypeCase {
    const char* name;
    std::uint32_t type;
    std::vector<std::uint8_t> disks; // disk indexes: port × 4
    std::uint32_t blockSize;
    std::uint32_t descriptor;
};

TEST_F(CreateOnEmulator, EveryTypeIsAssembledAsWritten) {
    const TypeCase cases[] = {
        {"JBOD", kTypeJbod, {0, 4, 8, 12}, 128, 0x14123410},
        {"RAID 0 on ports 2 and 4", kTypeRaid0, {4, 12}, 64, 0x22240010},
        {"RAID 1", kTypeRaid1, {8, 0}, 128, 0x32310010},
        {"RAID 0+1", kTypeRaid01, {0, 4, 8, 12}, 256, 0x44132410},
        {"RAID 5", kTypeRaid5, {12, 4, 8}, 128, 0x53423010},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale data where the RAID 5 log goes, to see it cleared.
        for (int p = 0; p < 4; ++p)
            ASSERT_TRUE(emu().fillDisk({0, p, 0}, 7).ok);
        const CreateRequest r = createAndReload(*inventory, c.type, c.disks, c.blockSize);

        const int a = arrayWithSet(r.setId);
        ASSERT_GE(a, 0);
        const ArrayRecord& array = controller().arrays[a];
        EXPECT_EQ(array.type, c.type);
        EXPECT_EQ(array.broken, 0);
        EXPECT_EQ(recordText(array.name), StoredArrayName(c.type, r.setId));
        EXPECT_EQ(array.setId, c.type << 4);
        EXPECT_EQ(array.capacity, r.capacity);
        EXPECT_EQ(array.blockSize, c.type == kTypeJbod || c.type == kTypeRaid1 ? 0 : c.blockSize);
        EXPECT_EQ(array.presentMembers, c.disks.size());
        std::vector<std::uint8_t> members;
        for (int k = 0; k < array.presentMembers; ++k)
            members.push_back(array.members[k].diskIndex);
        if (c.type != kTypeRaid01) { // slots follow the descriptor: member order
            EXPECT_EQ(members, c.disks);
        }

        for (std::uint8_t d : c.disks) {
            SCOPED_TRACE(int(d));
            const RaidConfigSector s = configOf(d);
            EXPECT_EQ(std::uint32_t{s.descriptor}, c.descriptor);
            EXPECT_EQ(std::uint32_t{s.magic}, kConfigMagic);
            EXPECT_EQ(std::uint32_t{s.magic2}, kConfigMagic2);
            EXPECT_EQ(std::uint32_t{s.blockSize}, array.blockSize);
            EXPECT_EQ(std::uint32_t{s.created}, kNow);
            EXPECT_EQ(recordText(s.name), StoredArrayName(c.type, r.setId));
            EXPECT_EQ(s.memberPort, disk(d).port + 1);
            EXPECT_EQ(s.nonSync, 0);
            EXPECT_EQ(s.bootByte, 0);
            EXPECT_EQ(s.setId, r.setId);
            EXPECT_EQ(std::uint32_t{s.capacity}, r.capacity);
            EXPECT_EQ(std::uint32_t{s.raid5LogStart}, c.type == kTypeRaid5 ? r.raid5LogStart : 0);
            EXPECT_EQ(std::uint32_t{s.raid5LogLength}, c.type == kTypeRaid5 ? r.raid5LogLength : 0);
            EXPECT_EQ(disk(d).configDirty, 0); // cleared by the reload
            if (c.type == kTypeRaid5) {
                ASSERT_GT(r.raid5LogLength, 0u);
                for (std::uint32_t k = 0; k < r.raid5LogLength; ++k) {
                    const auto log = rawSector(disk(d).port, r.raid5LogStart + k);
                    EXPECT_EQ(log, (std::array<std::uint8_t, 512>{}));
                }
            }
        }
        // The fresh boot sector goes on the source, on the second member for RAID 5.
        const std::uint8_t bootDisk = c.type == kTypeRaid5 ? c.disks[1] : c.disks[0];
        EXPECT_EQ(rawSector(disk(bootDisk).port, 0), freshBootSector(disk(bootDisk).port, 0));
        EXPECT_EQ(box.count(), 0u);

        // Back to single disks for the next type.
        for (std::uint8_t d : c.disks)
            ASSERT_TRUE(inventory->writeConfigSector(
                inventory->claimDisks(0, std::array{std::uint8_t(d)}), 0, d, RaidConfigSector{}));
        emu().restart();
        ASSERT_TRUE(RefreshAfterChange(*inventory));
        inventory->refreshController(0, false);
        ASSERT_EQ(controller().singleDiskCount, 4);
    }
}

TEST_F(CreateOnEmulator, FailedMemberWriteStopsTheActionAndTheDriverReReads) {
    // The third member (port 3) refuses writes.
    emu().setRefreshMode(emu::RefreshMode::Manual);
    emu().failRequest({emu::DriverRequest::VendorWrite, 0, 2, -1, 0});
    const CreateRequest r = pageRequest(*inventory, kTypeJbod, {0, 4, 8, 12});
    EXPECT_EQ(CreateArray(*inventory, r), CreateResult::WriteFailed);
    EXPECT_EQ(box.count(), 0u); // the caller tells what happened
    // The members written before hold the new sector: the driver must take it up, or the
    // pages would go on from records that the disks no longer match.
    EXPECT_TRUE(emu().refreshPending(0));
    EXPECT_EQ(disk(0).configDirty, 1);
    EXPECT_EQ(disk(4).configDirty, 1);
    EXPECT_EQ(configOf(12).magic, 0u); // never reached

    // The members written before show as a broken array after the reload.
    emu().clearRequestFaults();
    emu().completeRefreshes();
    ASSERT_TRUE(RefreshAfterChange(*inventory));
    const int a = arrayWithSet(0x10);
    ASSERT_GE(a, 0);
    EXPECT_EQ(controller().arrays[a].broken, 1);
    EXPECT_EQ(controller().arrays[a].presentMembers, 2);
}

TEST_F(CreateOnEmulator, RefusedRefreshIsReportedAndStartsNoReload) {
    emu().failRequest({emu::DriverRequest::RefreshDevice, -1, -1, -1, 0});
    const CreateRequest r = pageRequest(*inventory, kTypeRaid1, {0, 4});
    EXPECT_EQ(CreateArray(*inventory, r), CreateResult::ApplyFailed);
    ASSERT_EQ(box.count(), 1u);
    EXPECT_EQ(box.texts()[0],
              "Fail to refresh the device after creating.\nPlease restart windows to refresh it.");
    EXPECT_EQ(box.shown()[0].buttons, MsgButtons::Ok);
    // The sectors stay written.
    EXPECT_EQ(configOf(0).setId, 0x30);
    EXPECT_EQ(configOf(4).setId, 0x30);
}

TEST_F(CreateOnEmulator, Raid5LogClearIsSkippedWithoutABuffer) {
    for (int p = 0; p < 4; ++p)
        ASSERT_TRUE(emu().fillDisk({0, p, 0}, 9).ok);
    const CreateRequest r = pageRequest(*inventory, kTypeRaid5, {0, 4, 8});
    // 64 KiB log buffers cannot be had; sector transfers still can.
    allocator.failSize(64 * 1024);
    EXPECT_EQ(CreateArray(*inventory, r), CreateResult::Created);
    std::array<std::uint8_t, 512> stale{};
    emu::Machine::seededSector(9, r.raid5LogStart, stale);
    EXPECT_EQ(rawSector(0, r.raid5LogStart), stale);
    EXPECT_EQ(configOf(0).setId, 0x50);
}

} // namespace
} // namespace kov::test
