// Create, delete and degrade claim their members before their first write: when another
// program uses one of them, the operator is told which disk, and nothing is written.
#include "raid/pages/DeleteArray.h"
#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

#include <functional>

namespace kov::test {
namespace {

// Each case builds the array it needs, has a second client claim one member disk, and runs the
// change twice: once while that claim stands and once after the client is gone. The callable in a
// case runs one page action and reduces that action's own result enum to a single bool, so one
// test body serves them all. Whole-disk images taken before and after decide the outcome: equal
// while the claim is held, different once it is gone.
struct ChangeCase {
    const char* name;
    std::uint32_t arrayType; // 0: none, the action creates one
    // True when the action was refused as in use.
    std::function<bool(RaidInventory&, int array)> act;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// the parameter would be shown as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

struct ChangeClaims : PagesFixture, ::testing::WithParamInterface<ChangeCase> {
    // Reads the full capacity of all four disks from the emulator, not from the inventory's
    // records, so a stray write to any sector shows up in the comparison.
    std::vector<std::vector<std::uint8_t>> disks() {
        std::vector<std::vector<std::uint8_t>> all;
        for (int port = 0; port < 4; ++port) {
            std::vector<std::uint8_t> bytes(std::size_t{disk(port * 4).capacity} * 512);
            EXPECT_TRUE(emu().readDisk({0, port, 0}, 0, bytes).ok);
            all.push_back(std::move(bytes));
        }
        return all;
    }
};

TEST_P(ChangeClaims, AChangeOfADiskAnotherProgramUsesWritesNothing) {
    const ChangeCase& c = GetParam();
    int a = -1;
    if (c.arrayType != 0) {
        // Each list contains disk 4, the one claimed below.
        const std::vector<std::uint8_t> members = c.arrayType == kTypeRaid01
                                                      ? std::vector<std::uint8_t>{0, 4, 8, 12}
                                                      : std::vector<std::uint8_t>{0, 4};
        createAndReload(*inventory, c.arrayType, members);
        // A set id has the type in its high four bits and the set number in the low ones: type 4,
        // set 0 gives 0x40.
        a = arrayWithSet(static_cast<std::uint8_t>(c.arrayType << 4));
        ASSERT_GE(a, 0);
    }
    auto otherProgram = machine.newClient();
    // Port 1 is disk index 4, which the message counts from one as Disk 2. Disk 0 comes before it
    // among the members, so a change that wrote each member as it claimed it would already have
    // altered disk 0.
    const ClaimedOpen held = otherProgram->openClaim(recordText(controller().physicalDrivePath),
                                                     std::array{DiskPosition{1, 0}});
    ASSERT_EQ(held.refusal, ClaimRefusal::None);
    const auto before = disks();
    box.clear();
    EXPECT_TRUE(c.act(*inventory, a));
    EXPECT_EQ(disks(), before);
    EXPECT_EQ(box.texts(),
              std::vector<std::string>{"Disk 2 (KOV KD-2M) is in use by another program.\n"
                                       "Nothing has been written. Try again when that program has "
                                       "finished."});
    // Once that program is done the same change goes through.
    otherProgram.reset();
    // False only says that the result was not InUse; the comparison after it shows that something
    // was written.
    EXPECT_FALSE(c.act(*inventory, a));
    EXPECT_NE(disks(), before);
}

// The case names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeClaims,
    ::testing::Values(ChangeCase{"Create", 0,
                                 [](RaidInventory& inv, int) {
                                     return CreateArray(inv,
                                                        pageRequest(inv, kTypeRaid1, {0, 4})) ==
                                            CreateResult::InUse;
                                 }},
                      ChangeCase{"Delete", kTypeRaid0,
                                 [](RaidInventory& inv, int a) {
                                     return DeleteArray(inv, 0, a, false) == ChangeResult::InUse;
                                 }},
                      ChangeCase{"DeleteKeepingTheData", kTypeRaid1,
                                 [](RaidInventory& inv, int a) {
                                     return DeleteArray(inv, 0, a, true) == ChangeResult::InUse;
                                 }},
                      ChangeCase{"Degrade", kTypeRaid01,
                                 [](RaidInventory& inv, int a) {
                                     return DegradeArray(inv, 0, a) == ChangeResult::InUse;
                                 }}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace kov::test
