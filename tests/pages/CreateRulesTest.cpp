// The rules of creation that need no disk writes: set identifiers, names, validation,
// capacities and the size checks before a split or duplicate.
#include "raid/pages/ArrayNames.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/CreateArray.h"
#include "tests/pages/PagesFixture.h"

namespace kov::test {
namespace {

using CreateRules = PagesFixture;

// Runs the creation and array rules on records edited in memory, then compares return values,
// request fields and message boxes. Requests come either from a table of single disks through
// BuildCreateRequest or straight from requestOf, which skips roles and validation. Disk capacities
// are set before ComputeCapacity and CheckSourceFits, which put their results into the request.
// Case loops reuse one fixture, so each case must set the records it depends on.
CreateRequest requestOf(std::uint32_t type, std::vector<std::uint8_t> members,
                        std::uint32_t blockSize = 128) {
    CreateRequest r;
    r.controller = 0;
    r.type = type;
    r.blockSize = blockSize;
    r.memberCount = static_cast<std::uint8_t>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        r.members[i] = members[i];
    return r;
}

TEST_F(CreateRules, SingleDisksOfTheControllerInIndexOrder) {
    SingleDiskTable table;
    ASSERT_TRUE(CollectSingleDisks(*inventory, table));
    EXPECT_EQ(table.count, 4);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(table.entries[k].disk, 4 * k);
        EXPECT_EQ(table.entries[k].role, kRoleAvailable);
    }
    EXPECT_EQ(box.count(), 0u);
}

TEST_F(CreateRules, SingleDiskCountThatDisagreesIsReported) {
    controller().singleDiskCount = 3;
    SingleDiskTable table;
    EXPECT_FALSE(CollectSingleDisks(*inventory, table));
    ASSERT_EQ(box.count(), 1u);
    EXPECT_EQ(box.shown()[0].text, "Unknown error! single disk numbers are wrong.");
    EXPECT_EQ(box.shown()[0].buttons, MsgButtons::Ok);
}

// Candidates start at type × 16 and go up while a searched slot holds them. With 0x21 then 0x20 in
// the slots, the second slot rules out 0x20, so 0x21 must be checked from the first slot again;
// without that restart the scan would settle on 0x21, which is in use.
TEST_F(CreateRules, SetIdentifierSkipsSetsInUseAndRestartsTheScan) {
    struct Case {
        const char* name;
        // Decides how many slots are searched: with 2 a set in slot 5 goes unseen and 0x20 is
        // given, with 4 a set in slot 15 counts and pushes the result to 0x21.
        std::uint8_t family;
        std::vector<std::pair<int, std::uint8_t>> sets; // slot, setId
        std::uint32_t type;
        std::uint8_t expected;
    } cases[] = {
        {"first of its type", 2, {}, kTypeRaid5, 0x50},
        {"sets 0x20 0x21 in order", 2, {{0, 0x20}, {1, 0x21}}, kTypeRaid0, 0x22},
        {"sets 0x21 0x20 reversed", 2, {{0, 0x21}, {1, 0x20}}, kTypeRaid0, 0x22},
        {"other types do not count", 2, {{0, 0x30}, {1, 0x40}}, kTypeRaid0, 0x20},
        {"R2 searches four slots", 2, {{5, 0x20}}, kTypeRaid0, 0x20},
        {"R4 searches all sixteen", 4, {{15, 0x20}}, kTypeRaid0, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller().family = c.family;
        for (ArrayRecord& a : controller().arrays)
            a.setId = kUnset8;
        for (auto [slot, setId] : c.sets)
            controller().arrays[slot].setId = setId;
        EXPECT_EQ(ChooseSetId(*inventory, c.type), c.expected);
    }
}

TEST(ArrayNames, ShownAndStoredNamesCarryTheSetNumber) {
    EXPECT_EQ(CreatePageArrayName(kTypeRaid0, 0x22), "KovRaid0 _ Set 2");
    EXPECT_EQ(CreatePageArrayName(kTypeJbod, 0x10), "KovJBOD _ Set 0");
    EXPECT_EQ(CreatePageArrayName(kTypeRaid01, 0x41), "KovRaid0+1 _ Set 1");
    EXPECT_EQ(StoredArrayName(kTypeRaid0, 0x20), "KovRAID0_SET0");
    EXPECT_EQ(StoredArrayName(kTypeRaid5, 0x53), "KovRAID5_SET3");
    EXPECT_EQ(StoredArrayName(kTypeRaid01, 0x40), "KovRAID0+1_SET0");
    // Takes no type, so both parts come from the identifier: in 0x22 the upper 2 is RAID 0 and the
    // lower 2 is the set number.
    EXPECT_EQ(DegradedArrayName(0x22), "KovRaid0_SET2");
    EXPECT_STREQ(ArrayTypeDisplayName(kTypeRaid01), "RAID 0+1 (Stripe-Mirror)");
    EXPECT_STREQ(ArrayTypeDisplayName(0), "");
}

TEST_F(CreateRules, RequestTakesTheSourceFirstAndTheBlockSizeByType) {
    SingleDiskTable table;
    ASSERT_TRUE(CollectSingleDisks(*inventory, table));
    table.entries[0].role = kRoleDestination; // disk 0
    table.entries[2].role = kRoleSource;      // disk 8
    table.entries[3].role = kRoleDestination; // disk 12
    const CreateRequest r0 = BuildCreateRequest(*inventory, table, kTypeRaid0, 512, 0x20);
    // Source disk 8 leads although its entry comes after disk 0. The destinations follow in table
    // order, disk 4 stays out because its role is still available, and the unused slot holds 0xFF.
    EXPECT_EQ(r0.members, (std::array<std::uint8_t, 4>{8, 0, 12, 0xFF}));
    EXPECT_EQ(r0.memberCount, 3);
    EXPECT_EQ(r0.blockSize, 512u);
    EXPECT_EQ(r0.setId, 0x20);
    EXPECT_EQ(r0.controller, 0);
    // Placeholder until ComputeCapacity fills it in.
    EXPECT_EQ(r0.capacity, 0xFFFFFFFFu);
    // Of these four types only RAID 0 keeps the requested 512: RAID 5 is fixed at 128, while JBOD
    // and RAID 1 get 0.
    EXPECT_EQ(BuildCreateRequest(*inventory, table, kTypeRaid5, 512, 0x50).blockSize, 128u);
    EXPECT_EQ(BuildCreateRequest(*inventory, table, kTypeJbod, 512, 0x10).blockSize, 0u);
    EXPECT_EQ(BuildCreateRequest(*inventory, table, kTypeRaid1, 512, 0x30).blockSize, 0u);
}

// Order matters when several rules are broken. A one-disk RAID 5 gets the destination message, not
// its three-disk minimum, and three disks for RAID 0+1 get the minimum of four, not the
// even-number rule. A first member of 0xFF counts as no source even when the count is 2.
TEST(ValidateCreateRequest, FirstBrokenRuleGivesItsMessage) {
    struct Case {
        std::uint32_t type;
        std::vector<std::uint8_t> members;
        const char* message; // nullptr: accepted
    } cases[] = {
        {kTypeJbod, {}, "Please Select the Source Disk !"},
        {kTypeRaid1, {0xFF, 4}, "Please Select the Source Disk !"},
        {kTypeJbod, {0}, "Please Select Destination Disk !"},
        {kTypeRaid5, {0}, "Please Select Destination Disk !"},
        {kTypeRaid1, {0, 4, 8}, "Mirror supports  TWO DISKS  only !"},
        {kTypeRaid01, {0, 4, 8}, "RAID0+1 needs at least  FOUR  disks !"},
        {kTypeRaid01, {0, 4, 8, 12, 1}, "RAID0+1 supports  EVEN  disk numbers !"},
        {kTypeRaid5, {0, 4}, "RAID 5 needs at least  THREE  disks !"},
        {kTypeJbod, {0, 4}, nullptr},
        {kTypeRaid0, {0, 4, 8, 12}, nullptr},
        {kTypeRaid1, {0, 4}, nullptr},
        {kTypeRaid01, {0, 4, 8, 12}, nullptr},
        {kTypeRaid5, {0, 4, 8}, nullptr},
    };
    for (const Case& c : cases) {
        CreateRequest r;
        r.type = c.type;
        r.memberCount = static_cast<std::uint8_t>(c.members.size());
        // The five-member case stores four disks but keeps a count of 5, and its even-number
        // message shows that the count is what is judged.
        for (std::size_t i = 0; i < c.members.size() && i < 4; ++i)
            r.members[i] = c.members[i];
        const auto message = ValidateCreateRequest(r);
        SCOPED_TRACE(c.message ? c.message : "accepted");
        if (c.message)
            EXPECT_EQ(message, std::optional<std::string>(c.message));
        else
            EXPECT_FALSE(message.has_value());
    }
}

// JBOD loses 16 sectors per member and 63 overall: 3000000 - 32 - 63 = 2999905. RAID 1 takes the
// smaller member less 16: 4000 - 16 = 3984. In the wrapping case 0xFFFFFFF0 + 0x100 becomes 240,
// and 240 - 95 leaves 145.
TEST_F(CreateRules, CapacityFollowsTheMembersInUnsigned32BitArithmetic) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint32_t> caps;
        // Makes no difference to the RAID 0+1 cases, where 128 and 512 both give 1999903, but a
        // RAID 0 with block size 0 gets capacity 0.
        std::uint32_t blockSize;
        // In the RAID 5 case the capacity is twice the log's start, 9999872, since one member's
        // worth of the three goes to parity. The 40 log sectors end at 9999912, below the member's
        // size less 16, which is 10000000.
        std::uint32_t capacity, logStart, logLength;
    } cases[] = {
        {"JBOD", kTypeJbod, {1000000, 2000000}, 0, 2999905, 0, 0},
        {"RAID 0 64K", kTypeRaid0, {1000079, 2000000}, 128, 1999935, 0, 0},
        {"RAID 0 block 0", kTypeRaid0, {1000079, 2000000}, 0, 0, 0, 0},
        {"RAID 1 smaller second", kTypeRaid1, {5000, 4000}, 0, 3984, 0, 0},
        {"RAID 0+1 64K", kTypeRaid01, {1000000, 1000000, 1000000, 1000000}, 128, 1999903, 0, 0},
        {"RAID 0+1 256K", kTypeRaid01, {1000000, 1000000, 1000000, 1000000}, 512, 1999903, 0, 0},
        {"RAID 5", kTypeRaid5, {10000016, 10000016, 10000016}, 128, 19999744, 9999872, 40},
        {"JBOD wraps", kTypeJbod, {0xFFFFFFF0u, 0x100}, 0, 0xFFFFFFF0u + 0x100 - 32 - 63, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> members;
        for (std::size_t i = 0; i < c.caps.size(); ++i) {
            disk(static_cast<int>(4 * i)).capacity = c.caps[i];
            members.push_back(static_cast<std::uint8_t>(4 * i));
        }
        CreateRequest r = requestOf(c.type, members, c.blockSize);
        ComputeCapacity(*inventory, r);
        EXPECT_EQ(r.capacity, c.capacity);
        if (c.type == kTypeRaid5) {
            EXPECT_EQ(r.raid5LogStart, c.logStart);
            EXPECT_EQ(r.raid5LogLength, c.logLength);
        }
    }
}

// The source is compared after giving up 16 sectors. A duplicate needs that to fit the target:
// 5016 leaves 5000 and passes, 5017 leaves 5001 and fails. A split needs it to fit the member
// count times the smallest member: 8016 leaves 8000 = 2 × 4000 and passes, 8017 fails.
TEST_F(CreateRules, SourceMustFitBeforeASplitOrADuplicate) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint32_t> caps;
        bool fits;
        // The smallest member's capacity when the source fits, 0xFFFFFFFF when it does not.
        std::uint32_t dataSize;
        bool dataFits; // a split: the moved data also fits the stripe's rows
    } cases[] = {
        {"duplicate to a larger disk", kTypeRaid1, {5000, 6000}, true, 5000, false},
        {"duplicate 16 sectors smaller", kTypeRaid1, {5016, 5000}, true, 5000, false},
        {"duplicate 17 sectors smaller", kTypeRaid1, {5017, 5000}, false, 0xFFFFFFFF, false},
        {"split over enough disks", kTypeRaid0, {7000, 4000, 5000}, true, 4000, true},
        // The size rule passes, but each member loses its rounding to the block: the data
        // would reach past the rows into the members' configuration sectors.
        {"split n*m equal to source - 16", kTypeRaid0, {8016, 4000}, true, 4000, false},
        {"split short by one", kTypeRaid0, {8017, 4000}, false, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> members;
        for (std::size_t i = 0; i < c.caps.size(); ++i) {
            disk(static_cast<int>(4 * i)).capacity = c.caps[i];
            members.push_back(static_cast<std::uint8_t>(4 * i));
        }
        CreateRequest r = requestOf(c.type, members);
        EXPECT_EQ(CheckSourceFits(*inventory, r), c.fits);
        EXPECT_EQ(r.dataSize, c.dataSize);
        ComputeCapacity(*inventory, r);
        EXPECT_EQ(SplitDataFits(*inventory, r), c.dataFits);
    }
}

TEST_F(CreateRules, BootDiskTestLooksAtEveryMember) {
    CreateRequest r = requestOf(kTypeRaid0, {0, 4, 8});
    for (int d : {0, 4, 8, 12})
        disk(d).mbrBootable = 0;
    disk(12).mbrBootable = 1; // not a member
    EXPECT_FALSE(HasBootDiskMember(*inventory, r));
    // Disk 8 is the last of the three members, so a check that stopped at the source would miss
    // it.
    disk(8).mbrBootable = 1;
    EXPECT_TRUE(HasBootDiskMember(*inventory, r));
}

// Arrays as the delete page judges them, from records alone.
TEST(ArrayRules, CompleteHalfAndRebuildPossible) {
    // Sums presentMembers from the slots so that the two cannot disagree, while broken is passed
    // on its own.
    auto array = [](std::uint8_t type, std::array<std::uint8_t, 4> slots, std::uint8_t count,
                    std::uint8_t broken) {
        ArrayRecord a{};
        a.exists = 1;
        a.type = type;
        a.memberCount = count;
        a.slotPresent = slots;
        a.broken = broken;
        a.presentMembers = 0;
        for (auto s : slots)
            a.presentMembers = static_cast<std::uint8_t>(a.presentMembers + s);
        return a;
    };
    struct Case {
        const char* name;
        ArrayRecord a;
        std::uint8_t singles;
        // A half is slots 0 and 1 or slots 2 and 3 of a RAID 0+1: 1,0,1,0 has two members but no
        // half, and a RAID 5 with 1,1,0,0 does not count. A rebuild needs a broken array with
        // enough redundancy: RAID 5 may lack one member, RAID 0 none, and a broken RAID 1 also
        // needs a single disk.
        bool half, rebuild;
    } cases[] = {
        {"healthy RAID 0+1", array(kTypeRaid01, {1, 1, 1, 1}, 4, 0), 1, true, false},
        {"RAID 0+1 lacking slot 2", array(kTypeRaid01, {1, 1, 0, 1}, 4, 1), 1, true, true},
        {"RAID 0+1 with slots 2 and 3", array(kTypeRaid01, {0, 0, 1, 1}, 4, 1), 1, true, true},
        {"RAID 0+1 split across halves", array(kTypeRaid01, {1, 0, 1, 0}, 4, 1), 1, false, false},
        {"broken RAID 1, single disk", array(kTypeRaid1, {1, 0, 0, 0}, 2, 1), 1, false, true},
        {"broken RAID 1, no single disk", array(kTypeRaid1, {1, 0, 0, 0}, 2, 1), 0, false, false},
        {"RAID 5 lacking one", array(kTypeRaid5, {1, 1, 0, 0}, 3, 1), 1, false, true},
        {"RAID 5 lacking two", array(kTypeRaid5, {1, 0, 0, 0}, 3, 1), 1, false, false},
        {"broken RAID 0", array(kTypeRaid0, {1, 0, 0, 0}, 2, 1), 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRecord controller{};
        controller.singleDiskCount = c.singles;
        EXPECT_EQ(HasCompleteHalf(c.a), c.half);
        EXPECT_EQ(IsRebuildPossible(controller, c.a), c.rebuild);
    }
}

TEST_F(CreateRules, ListingStopsAtFourArrays) {
    for (ArrayRecord& a : controller().arrays)
        a.exists = 0;
    for (int a : {1, 3}) {
        controller().arrays[a].exists = 1;
        controller().arrays[a].type = kTypeRaid0;
    }
    controller().arrays[5].exists = 1;
    controller().arrays[5].type = 0; // no type: not listed
    ArrayList list;
    ASSERT_TRUE(ListArrays(*inventory, 0, list));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.slots[0], 1);
    EXPECT_EQ(list.slots[1], 3);
    std::strcpy(controller().arrays[3].name.data(), "KovRAID0_SET1");
    // The shown number is the list position plus one, so position 1 reads as 2.
    EXPECT_EQ(ArrayListLine(1, controller().arrays[3]), "[ 2 ] : KovRAID0_SET1");

    // Together with arrays 1 and 3 this makes five that qualify, one over the limit. The call then
    // fails with a count of 0 instead of keeping the first four.
    for (int a : {6, 7, 8}) {
        controller().arrays[a].exists = 1;
        controller().arrays[a].type = kTypeJbod;
    }
    EXPECT_FALSE(ListArrays(*inventory, 0, list));
    EXPECT_EQ(list.count, 0);
    ASSERT_EQ(box.count(), 1u);
    EXPECT_EQ(box.texts()[0], "Unknown error! Raid array numbers are wrong.");
}

} // namespace
} // namespace kov::test
