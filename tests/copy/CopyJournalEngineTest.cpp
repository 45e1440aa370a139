// The engines keep their journal: created before anything is written, the split's forced
// updates before the blocks that need them, removed at the end; a journal that cannot be
// written stops what it must and says so; and a split stopped that way is finished from its
// journal by the resume entry with the data whole.
#include "raid/copy/JournalTexts.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/StripeSplit.h"
#include "raid/pages/CreateArray.h"
#include "tests/copy/CopyTestRig.h"
#include "tests/support/MemoryJournal.h"

#include <gtest/gtest.h>

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 7;

// The creation page's request for a stripe or mirror from the disk on port 0 (its data
// seeded) and the disks on the next ports.
struct JournaledRun {
    JournaledRun(std::uint32_t type, int members, std::uint32_t blockSize) {
        rig.machine.machine().fillDisk(rig.disk(0), kSeed);
        rig.inventory->refreshController(0, false);
        request.controller = 0;
        request.type = type;
        request.setId = ChooseSetId(*rig.inventory, type);
        request.blockSize = blockSize;
        request.memberCount = static_cast<std::uint8_t>(members);
        for (int i = 0; i < members; ++i)
            request.members[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 4);
        ComputeCapacity(*rig.inventory, request);
        EXPECT_TRUE(CheckSourceFits(*rig.inventory, request));
    }
    EngineContext context() {
        EngineContext c = rig.context();
        c.journal = &journal;
        return c;
    }
    template <class Engine> bool run(Engine& engine) {
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        if (!engine.initDialog())
            return false;
        engine.start();
        return rig.runToEnd();
    }
    std::uint32_t moved() { return rig.inventory->controllers[0].disks[0].capacity - 63 - 16; }
    std::vector<std::uint8_t> stripeData() { return rig.machine.onlyArrayData(63, moved()); }
    // Whether the journal text `format` was shown with the injected reason.
    bool shownWithReason(const char* format, const char* reason) const {
        return rig.shown(FormatText(format, reason));
    }

    CopyRig rig;
    MemoryJournal journal;
    CreateRequest request;
};

// With no update by time, a two-member split is journaled at its start and then exactly at
// the blocks SplitJournalDue names (2, 4, 8, ...), and the journal is gone once it is done.
TEST(SplitJournal, ForcedUpdatesComeAtThePowersOfTheMemberCount) {
    for (int members : {2, 3}) {
        JournaledRun r(kTypeRaid0, members, 32);
        StripeSplit engine(r.context(), r.request);
        ASSERT_TRUE(r.run(engine));
        EXPECT_TRUE(r.rig.shown(split::kSucceeded));
        const std::uint32_t blocks = (r.moved() + 31) / 32;
        std::vector<std::uint32_t> expected{0};
        for (std::uint32_t b = members; b < blocks; b *= members)
            expected.push_back(b);
        EXPECT_EQ(r.journal.positions(), expected) << members << " members";
        EXPECT_EQ(r.journal.removals, 1);
        EXPECT_FALSE(r.journal.journal());
        EXPECT_EQ(r.stripeData(), CopyRig::seeded(kSeed, 63, r.moved()));
    }
}

// The journal cannot be created: nothing is written, the operator is told.
TEST(CopyJournalFaults, NoJournalNoWrite) {
    for (std::uint32_t type : {kTypeRaid0, kTypeRaid1}) {
        JournaledRun r(type, 2, type == kTypeRaid0 ? 128 : 0);
        r.journal.failSave = [](const CopyJournal&) {
            return true;
        };
        const auto config = r.rig.configSector(1);
        std::unique_ptr<CopyDialog> engine;
        bool ended = false;
        if (type == kTypeRaid0) {
            auto e = std::make_unique<StripeSplit>(r.context(), r.request);
            ended = r.run(*e);
            engine = std::move(e);
        } else {
            auto e = std::make_unique<MirrorDuplicate>(r.context(), r.request);
            ended = r.run(*e);
            engine = std::move(e);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(r.shownWithReason(journal_text::kCannotBegin, "injected: disk full"));
        EXPECT_EQ(r.rig.gate.writtenSectors(), 0u) << "type " << type;
        EXPECT_EQ(r.rig.configSector(1), config);
    }
}

// A forced update fails: the split stops before the block that would destroy its restart
// point, with the message, and nothing it moved (ahead or not) overwrote what a restart from
// the journal on disk reads; the resume entry then finishes it from that journal.
TEST(CopyJournalFaults, SplitStopsBeforeTheBlockItCouldNotJournalAndResumes) {
    struct Case {
        int members;
        std::uint32_t failing; // the position whose save fails
        std::uint32_t kept;    // the one on disk before it
    };
    for (const Case c : {Case{2, 2, 0}, Case{2, 8, 4}, Case{3, 9, 3}}) {
        SCOPED_TRACE(testing::Message() << c.members << " members, failing at " << c.failing);
        JournaledRun r(kTypeRaid0, c.members, 32);
        r.journal.failSave = [&c](const CopyJournal& j) {
            return j.position == c.failing;
        };
        auto engine = std::make_unique<StripeSplit>(r.context(), r.request);
        ASSERT_TRUE(r.run(*engine));
        engine.reset();
        EXPECT_TRUE(r.shownWithReason(journal_text::kCannotGoOn, "injected: disk full"));
        EXPECT_FALSE(r.rig.shown(split::kSucceeded));
        const auto kept = r.journal.journal();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->position, c.kept);
        // The data disk still holds every block from the restart point on where it was.
        const std::uint32_t from = 63 + kept->position * 32;
        const std::uint32_t length = 63 + r.moved() - from;
        EXPECT_EQ(r.rig.readDisk(0, from, length), CopyRig::seeded(kSeed, from, length));

        // The driver took the stripe up at START; the resume carries on from the journal.
        r.journal.failSave = nullptr;
        r.rig.view.ended = false;
        r.rig.inventory->refreshController(0, false);
        StripeSplit resumed(r.context(), r.request);
        ASSERT_TRUE(resumed.initDialog());
        resumed.resume(*kept);
        ASSERT_TRUE(r.rig.runToEnd());
        EXPECT_TRUE(resumed.succeeded());
        EXPECT_FALSE(r.journal.journal());
        EXPECT_EQ(r.stripeData(), CopyRig::seeded(kSeed, 63, r.moved()));
    }
}

// An update by time fails: the copy goes on (the journal on disk only lags), the operator is
// told once; a journal that cannot be removed at the end is reported too.
TEST(CopyJournalFaults, LaggingJournalWarnsOnceAndTheCopyFinishes) {
    JournaledRun r(kTypeRaid1, 2, 0);
    r.journal.every = std::chrono::milliseconds(0);
    r.journal.failSave = [](const CopyJournal& j) {
        return j.position >= 1024;
    };
    r.journal.failRemove = true;
    MirrorDuplicate engine(r.context(), r.request);
    ASSERT_TRUE(r.run(engine));
    EXPECT_TRUE(r.rig.shown(duplicate::kSucceeded));
    int warnings = 0;
    const std::string head = "Fail to update the copy journal.";
    for (const auto& t : r.rig.boxes.texts())
        warnings += t.rfind(head, 0) == 0 ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(r.shownWithReason(journal_text::kCannotRemove, "injected: read-only"));
    EXPECT_EQ(r.journal.journal()->position, 896u); // the last chunk below 1024 journaled
    const std::uint32_t copied = r.request.dataSize - 16;
    EXPECT_EQ(r.rig.readDisk(1, 0, copied), CopyRig::seeded(kSeed, 0, copied));
}

} // namespace
} // namespace kov::test
