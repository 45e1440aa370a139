// Resynchronisation on the emulated machine, checked by content: RAID 1 and RAID 0+1 runs, a
// stop in the middle, copy faults and their prompt, the registry key along the way, and the
// set dialog's treatments (delete, clear, sync).
#include "swapwatch/MirrorRebuild.h"
#include "swapwatch/NonSyncRaidSet.h"
#include "swapwatch/ResyncKey.h"
#include "tests/swapwatch/MonitorRig.h"

#include <gtest/gtest.h>

#include <array>

namespace kov::test {
namespace {

using namespace swapwatch;
// Runs the resync dialog and the set dialog against emulated disks and judges them by the sectors,
// registry values, message boxes and window calls they leave. A test first fills disks from seeds,
// then writes the array's configuration sectors, and then initialises the rig, because a later
// fill would overwrite the configuration and an earlier initialise would not see it. The resync
// dialog copies on a worker while the test pumps the loop until the view has ended. Where the
// moment matters, the rig's gate holds the copy at a chosen sector. The set dialog is called
// directly and shares the rig, its registry key and its flags.
const std::string kKey = "Software\\Kov RAID Software";
// The position is added to the seed, so sources use 11 to 14 and targets 22 to 25. The ranges
// don't overlap, so a sector shows which disk it came from.
constexpr std::uint64_t kSourceSeed = 11;
constexpr std::uint64_t kTargetSeed = 22;

struct ResyncFixture : ::testing::Test {
    // Fills each position with its own data, then writes the array's sectors.
    void fill(std::initializer_list<int> sources, std::initializer_list<int> targets) {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // disks as they are.
        for (int p : sources)
            ASSERT_TRUE(rig.machine.machine().fillDisk(MonitorRig::at(p), kSourceSeed + p).ok);
        for (int p : targets)
            ASSERT_TRUE(rig.machine.machine().fillDisk(MonitorRig::at(p), kTargetSeed + p).ok);
    }
    // Computes what a filled disk holds without reading it. The generator is given the absolute
    // sector number, so a slice from the middle compares directly: seeded(12, 3985, 15) is the
    // 7680 bytes that position 1 had at sectors 3985 to 3999.
    std::vector<std::uint8_t> seeded(std::uint64_t seed, std::uint64_t lba, std::uint32_t n) {
        std::vector<std::uint8_t> bytes(std::size_t{n} * 512);
        for (std::uint32_t k = 0; k < n; ++k)
            emu::Machine::seededSector(seed, lba + k,
                                       std::span<std::uint8_t>(bytes).subspan(k * 512, 512));
        return bytes;
    }
    // The whole course of a resync for tests with nothing to check on the way. Pumping must come
    // before close, because closing during the copy stops it.
    void run(MirrorRebuild& dialog) {
        dialog.open();
        dialog.start();
        rig.loop.runUntil([&] { return view.ended; });
        dialog.close();
    }
    // Compares whole texts, so a box that merely contains the text doesn't count.
    bool shown(const std::string& text) const {
        const auto texts = rig.boxes.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Sectors [from, to) of the target equal the source's, apart from the source's own
    // configuration sector: the copy carried it along before its mark was taken off.
    void expectCopied(int source, int target, std::uint32_t from, std::uint32_t to) {
        // The range is split around the skipped sector, and neither half contains it again, so the
        // recursion ends after one level. For source 0, whose sector is 3984, the range [0, 4000)
        // becomes [0, 3984) and [3985, 4000).
        const std::uint32_t skip = rig.configLba(source);
        if (skip >= from && skip < to) {
            expectCopied(source, target, from, skip);
            expectCopied(source, target, skip + 1, to);
            return;
        }
        // A half is empty when the skipped sector lies at an end of the range; nothing is read
        // then.
        if (from < to) {
            EXPECT_EQ(rig.readDisk(target, from, to - from), rig.readDisk(source, from, to - from))
                << source << " -> " << target << " at " << from;
        }
    }

    // Must stay ahead of the view, which is constructed from the rig's boxes.
    MonitorRig rig{"r2-small"};
    RecordingDialog view{rig.boxes};
};

// The mark decides the direction: position 1 carries it, so it is copied onto position 0.
// Positions count from 0, while disk names and member ports count from 1.
TEST_F(ResyncFixture, Raid1CopiesTheMarkedMemberOntoItsPartner) {
    fill({1}, {0});
    rig.raid1(1, 0x32);
    rig.initialise();
    MirrorRebuild dialog(rig.context, view, 0);
    dialog.open();
    // The marked member is listed second: it is the first source.
    EXPECT_EQ(view.lastText(resync::kSource1).rfind(" Disk 2   KOV KD-2M ", 0), 0u);
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(view.lastText(resync::kTarget1).rfind(" Disk 1   KOV KD-1M ", 0), 0u);
    EXPECT_EQ(view.lastText(resync::kSource1), " Disk 2   KOV KD-2M        0.0 G");
    // A mirror has one pair, so there is no second combination to exchange.
    EXPECT_FALSE(view.buttons.at(resync::kCombination2));
    // The key exists as soon as the dialog is open, with "Sync Start" still 0; start() raises it
    // to 1. The device values are positions counted from 0, and 255 fills the place of the missing
    // second pair.
    EXPECT_EQ(rig.registry.dword(kKey, "Sync Start"), 0u);
    EXPECT_EQ(rig.registry.dword(kKey, "SourceDevice 1"), 1u);
    EXPECT_EQ(rig.registry.dword(kKey, "TargetDevice 1"), 0u);
    EXPECT_EQ(rig.registry.dword(kKey, "SourceDevice 2"), 255u);

    dialog.start();
    EXPECT_EQ(rig.registry.dword(kKey, "Sync Start"), 1u);
    EXPECT_FALSE(view.buttons.at(resync::kOk));
    rig.loop.runUntil([&] { return view.ended; });
    dialog.close();

    // min(5000, 4000) sectors; the target's own sector at 3984 was written afterwards.
    expectCopied(1, 0, 0, 3984);
    // The 15 sectors behind the target's configuration sector, up to 3999, are part of the copy as
    // well. They are compared with the seed's data, so a source changed by mistake would not hide
    // an error.
    EXPECT_EQ(rig.readDisk(0, 3985, 15), seeded(kSourceSeed + 1, 3985, 15));
    const RaidConfigSector source = rig.readConfig(1);
    const RaidConfigSector target = rig.readConfig(0);
    EXPECT_EQ(source.nonSync, 0);
    EXPECT_EQ(target.nonSync, 0);
    // The target's sector is not a plain copy of the source's. Port and name are the target's own,
    // while descriptor, creation value and set id agree with the source, which keeps the two disks
    // one set.
    EXPECT_EQ(target.memberPort, 1);
    EXPECT_EQ(std::string(target.name.data(), 9), "KOV KD-1M");
    EXPECT_EQ(target.descriptor, source.descriptor);
    EXPECT_EQ(target.created, source.created);
    EXPECT_EQ(target.setId, 0x32);

    EXPECT_EQ(view.texts.at(resync::kProgressText).front(),
              "<Combination 1> Disk Copy Remaining Sectors = 4000");
    EXPECT_EQ(view.texts.at(resync::kProgressText).back(), "RAID sync action success !!");
    EXPECT_TRUE(shown(" Congratulation! Rebuild action Succeed."));
    // Success removes the key; after a stop or a lost machine it stays.
    EXPECT_FALSE(rig.registry.hasKey(kKey));
    EXPECT_TRUE(rig.power.calls.empty()) << "the restart was declined";
    EXPECT_EQ(rig.gate.copies(), 32); // 31 chunks of 128 and one of 32
    // Scans again, so the missing mark is found from the disks as they are now and not from what
    // was known before the copy.
    rig.inventory.ScanAdapter(0);
    EXPECT_FALSE(rig.inventory.nonSync().any());
}

// Position 1 carries the mark and would be the source. The exchange makes position 0 the source,
// which is why the fill gives it the source seed.
TEST_F(ResyncFixture, CombinationOneExchangesThePair) {
    fill({0}, {1});
    rig.raid1(1);
    rig.initialise();
    MirrorRebuild dialog(rig.context, view, 0);
    dialog.open();
    dialog.Combination(1);
    EXPECT_EQ(view.lastText(resync::kSource1).rfind(" Disk 1 ", 0), 0u);
    EXPECT_EQ(dialog.job()->source1, 0);
    EXPECT_EQ(dialog.job()->target1, 1);
    dialog.start();
    rig.loop.runUntil([&] { return view.ended; });
    dialog.close();
    // The copy length is that of the smaller disk, 4000 sectors, although the target has 5000. The
    // target's own configuration sector lies beyond the range.
    expectCopied(0, 1, 0, 4000);
    EXPECT_EQ(rig.readConfig(1).memberPort, 2);
}

TEST_F(ResyncFixture, Raid01CopiesBothPairsEachFromSectorZero) {
    fill({0, 1}, {2, 3});
    rig.raid01({0, 1});
    // Answers are used up in the order the boxes appear, so two must be queued ahead of the one
    // meant for the restart question.
    rig.boxes.queueAnswer(MsgAnswer::Ok);
    rig.boxes.queueAnswer(MsgAnswer::Ok);
    rig.boxes.queueAnswer(MsgAnswer::Ok); // restart now
    rig.initialise();
    MirrorRebuild dialog(rig.context, view, 0);
    run(dialog);
    // The pairs are 0 to 2 and 1 to 3, with lengths of their own: 4000 and 5000 sectors. A second
    // pair that began where the first ended would leave its first 4000 sectors uncopied and fail
    // the next check.
    expectCopied(0, 2, 0, 4000);
    expectCopied(1, 3, 0, 5000);
    // Just past the end of the first pair's copy, position 2 must still hold its old data.
    EXPECT_EQ(rig.readDisk(2, 4000, 8), seeded(kTargetSeed + 2, 4000, 8));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(rig.readConfig(p).nonSync, 0) << p;
    EXPECT_EQ(rig.readConfig(2).memberPort, 3);
    EXPECT_EQ(rig.readConfig(3).memberPort, 4);
    const auto& texts = view.texts.at(resync::kProgressText);
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "<Combination 2> Disk Copy Remaining Sectors = 5000"),
        texts.end());
    // The count runs on over both pairs: 4000 + 5000 = 9000.
    EXPECT_EQ(dialog.job()->copiedSectors, 9000u);
    // The order counts: the privilege has to be obtained before the reboot is asked for.
    EXPECT_EQ(rig.power.calls, (std::vector<std::string>{"privilege", "reboot"}));
}

TEST_F(ResyncFixture, StopInTheMiddleLeavesBothHalvesAsTheyWere) {
    fill({0}, {1});
    rig.raid1(0);
    rig.initialise();
    const RaidConfigSector sourceBefore = rig.readConfig(0);
    const RaidConfigSector targetBefore = rig.readConfig(1);
    // Held by pointer so the dialog can be destroyed before the disks are compared. The gate's
    // condition reads the dialog's job, so the dialog must live until the held copy has gone on.
    auto dialog = std::make_unique<MirrorRebuild>(rig.context, view, 0);
    // The copy of 1280.. goes on once the dialog has stopped the job and reported it.
    std::atomic<bool> reported{false};
    view.onMessage = [&](const MessageBoxRequest& r) {
        if (r.text.find("The Rebuild action fail") != std::string::npos)
            reported = true;
    };
    // A missing report can't hold the copy for ever: after five seconds the condition stops
    // waiting for it, and the check of the shown text fails instead. The job must still have
    // stopped.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    rig.gate.holdCopyAt(1280, [&] {
        return dialog->job()->running == 0 &&
               (reported || std::chrono::steady_clock::now() > giveUp);
    });
    dialog->open();
    dialog->start();
    // Waits without pumping the loop until the copy stands at 1280, so close() is sure to fall in
    // the middle of a chunk.
    while (!rig.gate.held())
        std::this_thread::yield();
    dialog->close(); // the user closes the dialog during the copy
    EXPECT_TRUE(shown(" The Rebuild action fail !! \n This RAID can be still used but its "
                      "behavior maybe abnormal ! "));
    // No worker may be left once close() has returned, and a stopped copy must not count as done.
    EXPECT_EQ(dialog->job()->workerCount, 0);
    EXPECT_EQ(dialog->job()->done, 0);
    dialog.reset();

    // The chunk under way when the stop came is still written in full, so the copied part ends at
    // 1280 + 128 = 1408. From there the target keeps its old data.
    expectCopied(0, 1, 0, 1280 + 128);
    EXPECT_EQ(rig.readDisk(1, 1408, 2000), seeded(kTargetSeed + 1, 1408, 2000));
    const RaidConfigSector sourceAfter = rig.readConfig(0);
    const RaidConfigSector targetAfter = rig.readConfig(1);
    // All 512 bytes of both configuration sectors are compared, so neither the mark nor another
    // field may change on a stop.
    EXPECT_EQ(std::memcmp(&sourceAfter, &sourceBefore, 512), 0);
    EXPECT_EQ(std::memcmp(&targetAfter, &targetBefore, 512), 0);
    // The set is offered again; the key stays until the set dialog goes.
    rig.inventory.ScanAdapter(0);
    EXPECT_EQ(rig.inventory.nonSync().raid1NonSyncCount, 1);
    EXPECT_EQ(rig.registry.dword(kKey, "Sync Start"), 1u);
}

// The same read fault is met with three answers. Retry copies the chunk, Ignore goes on past it,
// and Abort ends the copy with the mark still set. A new rig for each case keeps faults, answers
// and disk contents from carrying over.
TEST_F(ResyncFixture, CopyFaultPromptAnswers) {
    struct Case {
        MsgAnswer answer;
        bool completes;
    };
    for (const Case c : {Case{MsgAnswer::Ignore, true}, Case{MsgAnswer::Retry, true},
                         Case{MsgAnswer::Abort, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        MonitorRig r("r2-small");
        RecordingDialog v(r.boxes);
        ASSERT_TRUE(r.machine.machine().fillDisk(MonitorRig::at(0), kSourceSeed).ok);
        ASSERT_TRUE(r.machine.machine().fillDisk(MonitorRig::at(1), kTargetSeed).ok);
        r.raid1(0);
        r.initialise();
        // Six failed attempts in a row at the chunk 1920..2047, then the disk reads again.
        r.machine.machine().addDiskFault({0, MonitorRig::at(0), emu::IoKind::Read, 2000, 1, 6});
        // The first box takes this answer; without it the fault prompt would not get the answer
        // under test.
        r.boxes.queueAnswer(MsgAnswer::Ok); // the start note
        r.boxes.queueAnswer(c.answer);
        MirrorRebuild dialog(r.context, v, 0);
        dialog.open();
        dialog.start();
        r.loop.runUntil([&] { return v.ended; });
        dialog.close();

        const auto shownBoxes = r.boxes.shown();
        const auto prompt = std::find_if(shownBoxes.begin(), shownBoxes.end(),
                                         [](const auto& b) { return b.caption == "ERROR"; });
        ASSERT_NE(prompt, shownBoxes.end());
        EXPECT_EQ(prompt->buttons, MsgButtons::AbortRetryIgnore);
        EXPECT_EQ(prompt->owner, nullptr);
        // One prompt per failed chunk: after the answer the six failures are used up, and the copy
        // meets no second fault.
        EXPECT_EQ(std::count_if(shownBoxes.begin(), shownBoxes.end(),
                                [](const auto& b) { return b.caption == "ERROR"; }),
                  1);
        std::vector<std::uint8_t> source(4000 * 512), target(4000 * 512);
        source = std::vector<std::uint8_t>(r.readDisk(0, 0, 4000));
        target = std::vector<std::uint8_t>(r.readDisk(1, 0, 4000));
        // Compares the sectors [from, to) of both disks; the factor 512 turns sector numbers into
        // byte offsets.
        auto same = [&](std::uint32_t from, std::uint32_t to) {
            return std::equal(source.begin() + from * 512, source.begin() + to * 512,
                              target.begin() + from * 512);
        };
        EXPECT_TRUE(same(0, 1920));
        // Sector 2000 fails, but the whole chunk 1920 to 2047 shares its fate, since 15 * 128 =
        // 1920. After Ignore the target keeps its old data there.
        const bool failedChunkCopied = same(1920, 2048);
        EXPECT_EQ(failedChunkCopied, c.answer == MsgAnswer::Retry);
        // Stops at 3984, the source's configuration sector, which differs between the members.
        EXPECT_EQ(same(2048, 3984), c.completes);
        EXPECT_EQ(r.readConfig(0).nonSync, c.completes ? 0 : 1);
        const bool failBox = std::any_of(shownBoxes.begin(), shownBoxes.end(), [](const auto& b) {
            return b.text.find("The Rebuild action fail") != std::string::npos;
        });
        EXPECT_FALSE(failBox) << "an abort by the user is not reported as a failure";
    }
}

// The machine lost in the middle of the copy, every prompt answered Ignore: no prompt comes,
// the dialog says so once and ends, and the set keeps its mark and its key for the next try.
TEST_F(ResyncFixture, ALostMachineEndsTheResyncOnceAndKeepsTheMark) {
    fill({0}, {1});
    rig.raid1(0);
    rig.initialise();
    rig.gate.loseAt(1920);
    // Ignore is the answer that would carry the copy past a failed chunk. If the loss were treated
    // as a chunk fault, the run would go on to a success message, which the loop over the texts
    // rules out.
    rig.boxes.setDefaultAnswer(MsgAnswer::Ignore);
    MirrorRebuild dialog(rig.context, view, 0);
    run(dialog);
    char lost[512];
    std::snprintf(lost, sizeof lost, resync::kMachineLost, CopyGate::kLost);
    const auto texts = rig.boxes.texts();
    // Counts exact matches, so the notice may neither be missing nor be repeated for later chunks.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(lost)), 1)
        << ::testing::PrintToString(texts);
    for (const auto& t : texts) {
        EXPECT_EQ(t.find("Data copy fail"), std::string::npos);
        EXPECT_EQ(t.find("Succeed"), std::string::npos);
        EXPECT_EQ(t.find("The Rebuild action fail"), std::string::npos);
    }
    EXPECT_EQ(rig.readConfig(0).nonSync, 1);
    // Not deleted, as after a success (its "Sync Start" may be 1 or, when the worker was lost
    // before the key was written at the start, 0).
    EXPECT_TRUE(rig.registry.dword(kKey, "SourceDevice 1").has_value());
}

// The factory passed last returns no job. open() and start() must both cope with that: one box in
// all, no text in the dialog and no registry key.
TEST_F(ResyncFixture, JobThatCannotBeCreated) {
    rig.raid1(0);
    rig.initialise();
    MirrorRebuild dialog(rig.context, view, 0, [] { return nullptr; });
    dialog.open();
    dialog.start();
    EXPECT_EQ(rig.boxes.texts(),
              std::vector<std::string>{"The MirrorRebuild Structure creation fail!"});
    EXPECT_TRUE(view.texts.empty());
    EXPECT_FALSE(rig.registry.hasKey(kKey));
}

TEST_F(ResyncFixture, ProgressFollowsTheCopiedSectors) {
    fill({0}, {1});
    rig.raid1(0);
    rig.initialise();
    MirrorRebuild dialog(rig.context, view, 0);
    // The copy stands at 2048 until progress has been reported at least twice, so the first
    // reported value is known exactly.
    rig.gate.holdCopyAt(2048, [&] { return view.progressCalls >= 2; });
    dialog.open();
    dialog.start();
    // The loop isn't pumped here, so no progress is reported before the copy has reached the held
    // sector.
    while (!rig.gate.held())
        std::this_thread::yield();
    rig.loop.runUntil([&] { return view.ended; });
    dialog.close();
    const auto& progress = view.progress.at(resync::kProgressBar);
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed, as the reports made during the hold repeat one value; a step
    // back is not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The bar runs in thousandths: 2048 * 1000 / 4000 = 512.
    EXPECT_EQ(progress.front(), 2048 * 1000 / 4000);
}

// --- the set dialog -------------------------------------------------------------------

struct SetFixture : ResyncFixture {
    // Kept out of the constructor because a test must first write its array and initialise the
    // rig.
    void openSet() {
        set = std::make_unique<NonSyncRaidSet>(rig.context, view, window);
        set->open();
        set->firstPaint();
    }
    // Declared ahead of the set, which refers to it. Members are destroyed in reverse order, so
    // the set goes first.
    RecordingWindow window;
    std::unique_ptr<NonSyncRaidSet> set;
};

TEST_F(SetFixture, ListsTheSetsAndTheirMembers) {
    rig.writeConfig(0, kTypeRaid1, {1, 2}, 1000, 1, 0x31);
    rig.writeConfig(1, kTypeRaid1, {1, 2}, 1000, 0, 0x31);
    rig.writeConfig(2, kTypeRaid1, {3, 4}, 2000, 0, 0x32);
    rig.writeConfig(3, kTypeRaid1, {3, 4}, 2000, 1, 0x32);
    rig.initialise();
    openSet();
    EXPECT_EQ(view.rows, (std::vector<std::string>{" Raid1_SET1 ", " Raid1_SET2 "}));
    EXPECT_EQ(view.selected, 0);
    const std::string pad(30, ' ');
    // The marked member is listed first, whatever its port: port 1 leads in the first set, port 4
    // in the second.
    EXPECT_EQ(view.lastText(nonsyncset::kMembers),
              " [ 1 ] : KOV KD-1M" + pad + "\n [ 2 ] : KOV KD-2M" + pad + "\n");
    set->selectionChanged(1);
    EXPECT_EQ(view.lastText(nonsyncset::kMembers),
              " [ 4 ] : KOV KD-3M" + pad + "\n [ 3 ] : KOV KD-2M" + pad + "\n");
    // Hands on the index of the selected row, here 1, to say which set is to be copied.
    set->Sync();
    EXPECT_EQ(view.resyncRuns, std::vector<int>{1});
}

// With -1 no member is marked, so the dialog has nothing to list. It ends during opening and has
// the window refresh its tree and reset its info.
TEST_F(SetFixture, NothingOutOfStepClosesAtOnce) {
    rig.raid1(-1);
    rig.initialise();
    openSet();
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"tree", "info -1 -1 -1"}));
}

TEST_F(SetFixture, DeleteRaid01GivesTwoRaid0Sets) {
    rig.raid01({3});
    // Taken before the deletion, because the new set ids are derived from the old one.
    RaidConfigSector s = rig.readConfig(0);
    rig.initialise();
    rig.clock.setNow(1800000000);
    openSet();
    EXPECT_EQ(view.rows, std::vector<std::string>{" Raid 0+1 "});
    set->Delete();
    for (int p = 0; p < 4; ++p) {
        const RaidConfigSector c = rig.readConfig(p);
        // Ports 1 and 3 become one set, ports 2 and 4 the other. Each pair shares its values, and
        // the second pair's creation value is 16 higher and its set id 1 higher, so the two sets
        // stay distinct.
        const bool odd = p % 2 == 0; // ports 1 and 3
        EXPECT_EQ(c.descriptor, odd ? 0x22130010u : 0x22240010u) << p;
        EXPECT_EQ(c.created, odd ? 1800000000u : 1800000016u) << p;
        EXPECT_EQ(c.setId, odd ? s.setId : s.setId + 1) << p;
        EXPECT_EQ(c.memberPort, p + 1);
        EXPECT_EQ(c.nonSync, 0);
        EXPECT_EQ(c.magic, kConfigMagic);
        EXPECT_EQ(c.reserved4, 0u);
        EXPECT_EQ(c.name, rig.inventory.adapter(0).devices[p].model);
    }
    EXPECT_TRUE(view.ended) << "the restart was declined and nothing is out of step";
    EXPECT_TRUE(rig.power.calls.empty());
}

TEST_F(SetFixture, DeleteRaid1AndRestartNow) {
    rig.raid1(0);
    // Planted beforehand, so that its absence at the end proves the deletion removed it.
    rig.registry.setDword(kKey, "Sync Start", 0);
    rig.initialise();
    openSet();
    rig.boxes.queueAnswer(MsgAnswer::Ok);
    set->Delete();
    // The two disks end with different descriptors, so they no longer describe one mirror.
    EXPECT_EQ(rig.readConfig(0).descriptor, 0x01100010u);
    EXPECT_EQ(rig.readConfig(1).descriptor, 0x01200010u);
    EXPECT_EQ(rig.power.calls, (std::vector<std::string>{"privilege", "reboot"}));
    // With the restart accepted the dialog is not ended; a declined restart with no set left does
    // end it.
    EXPECT_FALSE(view.ended);
    EXPECT_FALSE(rig.registry.hasKey(kKey));
}

TEST_F(SetFixture, DeclinedDeleteRefillsWithTheSetLeft) {
    rig.writeConfig(0, kTypeRaid1, {1, 2}, 1000, 1, 0x31);
    rig.writeConfig(1, kTypeRaid1, {1, 2}, 1000, 0, 0x31);
    rig.writeConfig(2, kTypeRaid1, {3, 4}, 2000, 0, 0x32);
    rig.writeConfig(3, kTypeRaid1, {3, 4}, 2000, 1, 0x32);
    rig.initialise();
    openSet();
    // The selection stands on the row about to vanish. After the refill it must return to 0,
    // otherwise Sync would hand on index 1 for a list of one row.
    set->selectionChanged(1);
    set->Delete(); // the second set
    EXPECT_EQ(view.rows, std::vector<std::string>{" Raid1_SET1 "});
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(set->selectedSet(), 0);
    set->Sync();
    EXPECT_EQ(view.resyncRuns, std::vector<int>{0});
}

TEST_F(SetFixture, ClearAnsweredYesAndNo) {
    for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        MonitorRig r("r2-small");
        RecordingDialog v(r.boxes);
        RecordingWindow w;
        r.raid1(1);
        r.registry.setDword(kKey, "Sync Start", 1);
        r.initialise();
        const RaidConfigSector before = r.readConfig(1);
        NonSyncRaidSet s(r.context, v, w);
        s.open();
        s.firstPaint();
        // Queued after the dialog is open, so that the answer goes to the question Clear asks.
        r.boxes.queueAnswer(answer);
        s.Clear();
        // The key goes with either answer; the answer decides only about the disks.
        EXPECT_FALSE(r.registry.hasKey(kKey));
        const RaidConfigSector after = r.readConfig(1);
        if (answer == MsgAnswer::No) {
            EXPECT_EQ(std::memcmp(&before, &after, 512), 0);
            EXPECT_FALSE(v.ended);
            EXPECT_EQ(v.rows.size(), 1u);
        } else {
            // Clear takes off the mark and keeps port and descriptor, so the disks remain a
            // mirror, unlike after Delete.
            EXPECT_EQ(after.nonSync, 0);
            EXPECT_EQ(after.memberPort, 2);
            EXPECT_EQ(after.descriptor, before.descriptor);
            EXPECT_TRUE(v.ended);
        }
    }
}

// Delete, Clear and a resync whose disk another program uses (a kovraidctl sync, Raid's
// copy): the monitor says which disk, writes nothing, and lists the set again.
TEST_F(SetFixture, TreatmentsOfADiskAnotherProgramUsesWriteNothing) {
    for (const char* treatment : {"Delete", "Clear", "Sync"}) {
        SCOPED_TRACE(treatment);
        MonitorRig r("r2-small");
        RecordingDialog v(r.boxes);
        RecordingWindow w;
        r.raid1(1);
        r.initialise();
        // Plays the other program. It must stay in scope to the end of the case so that its claim
        // lasts through the treatment.
        auto otherProgram = r.machine.newClient();
        // Claims position 0 alone: one busy member is enough to refuse the treatment of the whole
        // set.
        ASSERT_EQ(otherProgram->openClaim("\\\\.\\Scsi0:", std::array{DiskPosition{0, 0}}).refusal,
                  ClaimRefusal::None);
        // Both disks are kept in full, configuration sectors included, so a single changed byte
        // would show.
        const auto before = std::array{r.readDisk(0, 0, 4000), r.readDisk(1, 0, 5000)};
        r.boxes.queueAnswer(MsgAnswer::Yes); // Clear: yes
        if (std::string(treatment) == "Sync") {
            MirrorRebuild dialog(r.context, v, 0);
            dialog.open();
            dialog.start();
            // True straight after start(), without pumping the loop: the refusal comes before any
            // copying.
            EXPECT_TRUE(v.ended);
            dialog.close();
        } else {
            NonSyncRaidSet s(r.context, v, w);
            s.open();
            s.firstPaint();
            std::string(treatment) == "Delete" ? s.Delete() : s.Clear();
            EXPECT_EQ(v.rows.size(), 1u) << "the set is listed again";
        }
        EXPECT_EQ(r.readDisk(0, 0, 4000), before[0]);
        EXPECT_EQ(r.readDisk(1, 0, 5000), before[1]);
        const auto texts = r.boxes.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "Disk 1 (KOV KD-1M) is in use by another program.\nNothing has been "
                            "written. Try again when that program has finished."),
                  texts.end())
            << ::testing::PrintToString(texts);
        EXPECT_TRUE(r.power.calls.empty());
    }
}

TEST_F(SetFixture, TheKeyGoesWithTheDialog) {
    rig.raid1(0);
    rig.initialise();
    openSet();
    ASSERT_TRUE(WriteResyncKey(rig.registry, rig.boxes, {1, 0, 1, kNone, kNone}));
    rig.flags.syncPromptAllowed = 1;
    // Destroying the dialog is what removes the key and takes back the permission flag set just
    // before.
    set.reset();
    EXPECT_FALSE(rig.registry.hasKey(kKey));
    EXPECT_EQ(rig.flags.syncPromptAllowed, 0);
}

TEST_F(SetFixture, PromptRunsTheSetDialogOnceAtATime) {
    rig.raid1(0);
    rig.initialise();
    int runs = 0;
    auto runSet = [&] {
        ++runs;
        EXPECT_EQ(rig.flags.nonSyncDialogOpen, 1);
        // A prompt from inside the running dialog. The open flag must turn it away: its callback
        // would raise the count to 2, and its question would add a second box.
        NonSyncPrompt(rig.context, window, rig.boxes, &window, [&] { ++runs; });
    };
    NonSyncPrompt(rig.context, window, rig.boxes, &window, runSet);
    EXPECT_EQ(runs, 1) << "a second prompt while the dialog is open does nothing";
    // The flag is lowered again once the dialog returns; left at 1, it would block later prompts.
    EXPECT_EQ(rig.flags.nonSyncDialogOpen, 0);
    const auto boxes = rig.boxes.shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, " Mirror/StripeMirror Synchronize ");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes[0].owner, &window);
    EXPECT_EQ(
        boxes[0].text.rfind(" This controller found non-sync 'RAID 1' / 'RID 0+1' set(s).", 0), 0u);
    EXPECT_NE(boxes[0].text.find("any abnormal behavior."), std::string::npos);
    // One refresh in all, so the nested prompt didn't touch the window either.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"tree", "info -1 -1 -1"}));
}

} // namespace
} // namespace kov::test
