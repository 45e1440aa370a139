// The resynchronisation key: its values and their order, the checks made at start-up, and
// every registry failure.
#include "swapwatch/ResyncKey.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/swapwatch/MonitorFakes.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

using namespace swapwatch;
using Op = FakeRegistry::Op;
const std::string kKey = "Software\\Kov RAID Software";

// Each test starts with an empty registry and the prompt allowed, so a flag found at 0 was cleared
// by the code under test.
struct KeyFixture : ::testing::Test {
    FakeRegistry registry;
    ScriptedMessageBox boxes;
    std::uint8_t syncPromptAllowed = 1;
};

TEST_F(KeyFixture, WritesTheFiveValuesInOrder) {
    // The values are the start flag, then source and target of the first pair, then those of the
    // second. An unused pair is given as kNone, which is stored as 255.
    ASSERT_TRUE(WriteResyncKey(registry, boxes, {1, 2, 0, kNone, kNone}));
    EXPECT_EQ(registry.valueNames(kKey),
              (std::vector<std::string>{"Sync Start", "SourceDevice 1", "TargetDevice 1",
                                        "SourceDevice 2", "TargetDevice 2"}));
    EXPECT_EQ(registry.dword(kKey, "Sync Start"), 1u);
    EXPECT_EQ(registry.dword(kKey, "SourceDevice 1"), 2u);
    EXPECT_EQ(registry.dword(kKey, "TargetDevice 1"), 0u);
    EXPECT_EQ(registry.dword(kKey, "SourceDevice 2"), 255u);
    EXPECT_EQ(registry.dword(kKey, "TargetDevice 2"), 255u);
    // The key handle must be closed on the way out; the failing paths below are held to the same
    // rule.
    EXPECT_EQ(registry.openKeys(), 0u);
    EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(KeyFixture, WriteFailures) {
    // The failure applies to one call only, so the second write in this test gets past the
    // creation of the key.
    registry.failNext(Op::Create);
    EXPECT_FALSE(WriteResyncKey(registry, boxes, {}));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{
                  "Can not create/open a new registry to HKEY_LOCAL_MACHINE/Software !! \n"});
    // The first value that fails ends the write silently.
    boxes.clear();
    registry.failNext(Op::Set, "TargetDevice 1");
    EXPECT_FALSE(WriteResyncKey(registry, boxes, {0, 1, 2, 3, 0}));
    // What was written before the failure stays. A reader therefore has to cope with a key that
    // holds only some of its values.
    EXPECT_EQ(registry.valueNames(kKey),
              (std::vector<std::string>{"Sync Start", "SourceDevice 1"}));
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_EQ(registry.openKeys(), 0u);
}

TEST_F(KeyFixture, CheckTellsWhetherTheStartUpPromptMayRun) {
    EXPECT_TRUE(CheckResyncKey(registry, boxes)) << "a new key";
    // The check opens the key by creating it, so asking the question leaves an empty key behind.
    // That is why the next check meets a key without values.
    EXPECT_TRUE(registry.hasKey(kKey));
    EXPECT_TRUE(CheckResyncKey(registry, boxes)) << "a key without Sync Start";
    registry.setDword(kKey, "Sync Start", 0);
    // The value here is 0 and the answer is still no: the presence of Sync Start decides, not its
    // content.
    EXPECT_FALSE(CheckResyncKey(registry, boxes)) << "a resync was set up";
    registry.failNext(Op::Create);
    // A failed creation also answers no; the box below is what sets it apart from a resync that
    // was set up.
    EXPECT_FALSE(CheckResyncKey(registry, boxes));
    EXPECT_EQ(boxes.texts(),
              std::vector<std::string>{"Can not create/open the registry "
                                       "HKEY_LOCAL_MACHINE/Software/Kov RAID Software !! \n"});
    EXPECT_EQ(registry.openKeys(), 0u);
}

TEST_F(KeyFixture, DeleteRemovesTheKeyAndClosesThePrompt) {
    ASSERT_TRUE(WriteResyncKey(registry, boxes, {}));
    EXPECT_TRUE(DeleteResyncKey(registry, boxes, syncPromptAllowed));
    EXPECT_FALSE(registry.hasKey(kKey));
    // The flag is cleared as well as the key, so that the start-up prompt does not come up in the
    // same run.
    EXPECT_EQ(syncPromptAllowed, 0);

    // No key: nothing to say.
    syncPromptAllowed = 1;
    // A missing key returns false without a box, while the flag is cleared all the same.
    EXPECT_FALSE(DeleteResyncKey(registry, boxes, syncPromptAllowed));
    EXPECT_EQ(syncPromptAllowed, 0);
    EXPECT_TRUE(boxes.texts().empty());

    ASSERT_TRUE(WriteResyncKey(registry, boxes, {}));
    registry.failNext(Op::DeleteSubKey);
    EXPECT_FALSE(DeleteResyncKey(registry, boxes, syncPromptAllowed));
    // The failed deletion leaves the key in place, and unlike a missing key it is shown to the
    // user.
    EXPECT_TRUE(registry.hasKey(kKey));
    EXPECT_EQ(
        boxes.texts(),
        std::vector<std::string>{
            "Can not clear the registry key HKEY_LOCAL_MACHINE/Software/Kov RAID Software !! \n"});
    EXPECT_EQ(registry.openKeys(), 0u);
}

TEST_F(KeyFixture, ApplyMarksThePositionsOnTheFirstAdapter) {
    struct Case {
        const char* name;
        ResyncKeyValues values;
        std::array<std::uint8_t, 4> rebuilding;
    };
    // In the last case 7, 9 and 200 name no position and are skipped one by one, so the 2 between
    // them still marks position 2. The kNone of the first case drops out the same way.
    const std::vector<Case> cases{
        {"one pair", {1, 1, 0, kNone, kNone}, {1, 1, 0, 0}},
        {"two pairs", {1, 0, 2, 1, 3}, {1, 1, 1, 1}},
        {"positions out of range are ignored", {1, 7, 2, 9, 200}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // A fresh registry for each case keeps values of the case before from leaking in.
        FakeRegistry fresh;
        ASSERT_TRUE(WriteResyncKey(fresh, boxes, c.values));
        AdapterTable table;
        ApplyResyncKey(fresh, table);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(table.adapters[0].devices[p].onRebuilding, c.rebuilding[p]) << c.name << p;
        // The key holds bare positions without an adapter, and they are applied to the first
        // adapter, so the second must stay unmarked.
        EXPECT_EQ(table.adapters[1].devices[0].onRebuilding, 0);
    }
    // A value that cannot be read stops there; no key, no marks.
    FakeRegistry partial;
    // TargetDevice 1 is missing. Position 3 is marked from the value before it, and SourceDevice 2
    // is not reached, so position 1 stays clear. Sync Start is missing too and is not needed for
    // the marks.
    partial.setDword(kKey, "SourceDevice 1", 3);
    partial.setDword(kKey, "SourceDevice 2", 1);
    AdapterTable table;
    ApplyResyncKey(partial, table);
    EXPECT_EQ(table.adapters[0].devices[3].onRebuilding, 1);
    EXPECT_EQ(table.adapters[0].devices[1].onRebuilding, 0);
    AdapterTable untouched;
    // The fixture's registry has had no key written in this test.
    ApplyResyncKey(registry, untouched);
    for (const DeviceRecord& d : untouched.adapters[0].devices)
        EXPECT_EQ(d.onRebuilding, 0);
}

} // namespace
} // namespace kov::test
