// What an action confirmed, found again after a refresh: the array wherever its slot is now,
// or nothing when it changed; single disks only while they are still the disks chosen.
#include "raid/pages/ConfirmedTargets.h"

#include "tests/pages/CreateHelpers.h"
#include "tests/pages/PagesFixture.h"

#include <functional>

namespace kov::test {
namespace {

// r2-small: a JBOD on ports 0 and 2, a RAID 0 on ports 1 and 3.
struct ConfirmedArray : PagesFixture {
    void SetUp() override {
        PagesFixture::SetUp();
        createAndReload(*inventory, kTypeJbod, {0, 8});
        createAndReload(*inventory, kTypeRaid0, {4, 12});
        stripe = *ArrayIdentityOf(*inventory, 0, arrayWithSet(0x20));
    }
    void hotPlug() { inventory->refreshController(0, true); }
    ArrayIdentity stripe;
};

TEST_F(ConfirmedArray, IsFoundWhereverTheDriverPutsIt) {
    const int before = arrayWithSet(0x20);
    ASSERT_EQ(FindConfirmedArray(*inventory, stripe), before);
    // The JBOD's disks leave and one returns: a plug-in numbers the arrays again, the stripe
    // first now; then the other returns, and the JBOD comes first again.
    ASSERT_TRUE(emu().unplug({0, 0, 0}, false).ok);
    ASSERT_TRUE(emu().unplug({0, 2, 0}, false).ok);
    ASSERT_TRUE(emu().plug({0, 2, 0}).ok);
    hotPlug();
    const int moved = arrayWithSet(0x20);
    EXPECT_NE(moved, before);
    EXPECT_EQ(FindConfirmedArray(*inventory, stripe), moved);
    ASSERT_TRUE(emu().plug({0, 0, 0}).ok);
    hotPlug();
    EXPECT_EQ(FindConfirmedArray(*inventory, stripe), before);
}

TEST_F(ConfirmedArray, RecordsWaitingForTheirReloadConfirmNothing) {
    machine.useManualRefresh();
    ASSERT_TRUE(inventory->applyConfiguration(0, "unused"));
    EXPECT_EQ(FindConfirmedArray(*inventory, stripe), std::nullopt);
    machine.completeRefreshes();
    ASSERT_TRUE(RefreshAfterChange(*inventory, 0));
    EXPECT_EQ(FindConfirmedArray(*inventory, stripe), arrayWithSet(0x20));
}

struct Change {
    const char* name;
    std::function<void(emu::Machine&)> apply;
};
void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

struct ChangedArray : ConfirmedArray, ::testing::WithParamInterface<Change> {};

TEST_P(ChangedArray, IsNotTheOneConfirmed) {
    GetParam().apply(emu());
    hotPlug();
    EXPECT_EQ(FindConfirmedArray(*inventory, stripe), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedArray,
                         ::testing::Values(Change{"a member pulled",
                                                  [](emu::Machine& m) {
                                                      ASSERT_TRUE(m.unplug({0, 3, 0}, false).ok);
                                                  }},
                                           Change{"a blank disk in a member's place",
                                                  [](emu::Machine& m) {
                                                      ASSERT_TRUE(m.unplug({0, 3, 0}, false).ok);
                                                      ASSERT_TRUE(m.plug({0, 3, 0}, true).ok);
                                                  }}),
                         [](const auto& param) {
                             return std::string(param.index == 0 ? "MemberPulled" : "BlankDisk");
                         });

// r2-small, the disks of ports 0 and 1 chosen; each change ends as its refresh leaves it.
TEST(ConfirmedSingleDisks, OnlyWhileTheyAreTheSameSingleDisks) {
    auto pulled = [](int port) {
        return [port](PagesFixture& f) {
            ASSERT_TRUE(f.emu().unplug({0, port, 0}, false).ok);
            f.inventory->refreshController(0, true);
        };
    };
    struct Case {
        const char* name;
        std::function<void(PagesFixture&)> change;
        bool unchanged;
    };
    const Case cases[] = {
        {"nothing happened", [](PagesFixture&) {}, true},
        {"another disk pulled", pulled(3), true},
        {"a chosen disk pulled", pulled(1), false},
        {"a chosen disk became a member",
         [](PagesFixture& f) {
             createAndReload(*f.inventory, kTypeRaid1, {4, 8});
         },
         false},
        {"a reload waits",
         [](PagesFixture& f) {
             f.machine.useManualRefresh();
             ASSERT_TRUE(f.inventory->applyConfiguration(0, "unused"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Fixture : PagesFixture {
            void TestBody() override {}
        } f;
        f.SetUp();
        const std::uint8_t chosen[] = {0, 4};
        const auto ids = SingleDiskIdentities(f.controller(), chosen);
        ASSERT_EQ(ids.size(), 2u);
        c.change(f);
        EXPECT_EQ(SingleDisksUnchanged(*f.inventory, 0, ids), c.unchanged);
    }
}

} // namespace
} // namespace kov::test
