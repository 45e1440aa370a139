// The copy dialogs and the non-sync dialogs as the operator drives them: opened through the
// launcher the pages call (or the main window's non-sync check), controls found by id, boxes
// answered by script, and the disks checked by content afterwards.
#include "raid/copy/CutShortTexts.h"
#include "raid/copy/MirrorDuplicate.h"
#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/copy/StripeSplit.h"
#include "raid/copy/Synchronize.h"
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"
#include "raid/copy/qt/QtCopyDialogLauncher.h"
#include "tests/gui/DialogRig.h"
#include "tests/support/MemoryJournal.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace kov::test {
namespace {

// Three different seeds, so the content read back shows where it came from: the source disk, the
// array as it was first filled, or the writes made while a mirror half was away.
constexpr std::uint64_t kSourceSeed = 11;
constexpr std::uint64_t kArraySeed = 23;
constexpr std::uint64_t kNewSeed = 37;

// QAbstractButton::click does nothing on a disabled button, so without the second check a test
// would go on as if it had pressed it. A failed ASSERT leaves only this helper; the caller's
// script continues.
void click(QWidget& dialog, int id) {
    auto* b = control<QAbstractButton>(dialog, id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    b->click();
}

// Implements the hooks of both pages, so the same class can be handed to the duplicate launcher
// and to the rebuild launcher.
class CountingPage final : public CreatePageHooks, public DeletePageHooks {
public:
    void ResetCreatePage() override { ++resets; }
    void RefreshDeletePage() override { ++refreshes; }
    int resets = 0;
    int refreshes = 0;
};

// The create page's request to duplicate the seeded disk on port 1 onto port 2.
CreateRequest seededDuplicate(DialogRig& rig) {
    // The disk is filled before the reload, so the request is built from an inventory taken after
    // the fill. EXPECT is used because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(rig.m().fillDisk(DialogRig::at(1), kSourceSeed).ok);
    rig.reload();
    CreateRequest request = rig.request(kTypeRaid1, {1, 2});
    EXPECT_TRUE(CheckSourceFits(*rig.inventory, request));
    return request;
}

TEST(CopyDialogs, DuplicateFromTheLauncherCopiesTheSourceAndShowsItsProgress) {
    DialogRig rig;
    CreateRequest request = seededDuplicate(rig);
    QtCopyDialogLauncher launcher(rig.env());
    CountingPage page;
    // Answers and script steps must be in place before the launcher is called: the dialog is
    // modal, and the call comes back only when it has closed.
    rig.boxes.queueAnswer(MsgAnswer::Yes);

    DialogScript script;
    int barMax = -1;
    // Runs while the dialog is open, from within RunMirrorDuplicate.
    script.on("Mirror Duplicating Dialog", [&](QWidget& d) {
        auto* bar = control<QProgressBar>(d, duplicate::kProgressBar);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->maximum(), 1000);
        EXPECT_FALSE(control<QLineEdit>(d, duplicate::kSourceEdit)->text().isEmpty());
        EXPECT_TRUE(static_cast<QDialog&>(d).isModal());
        // Keeps the last value reported, not the largest, so the check for 1000 also proves that
        // the bar ended there.
        QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { barMax = v; });
        click(d, duplicate::kStartButton);
        // Start is disabled as soon as the click returns, so the copy cannot be started a second
        // time.
        EXPECT_FALSE(control<QPushButton>(d, duplicate::kStartButton)->isEnabled());
    });
    launcher.RunMirrorDuplicate(request, &page);

    EXPECT_TRUE(script.done());
    EXPECT_TRUE(rig.shown(duplicate::kSucceeded));
    EXPECT_EQ(barMax, 1000);
    // The last 16 sectors are left out of the comparison: a dataSize of 4000 compares sectors 0 to
    // 3983.
    const std::uint32_t copied = request.dataSize - 16;
    EXPECT_EQ(rig.readDisk(2, 0, copied), DialogRig::seeded(kSourceSeed, 0, copied));
    // Needed before the comparison of the two: disks in no array both give a negative index and
    // would pass as equal.
    EXPECT_GE(rig.arrayOf(1), 0);
    EXPECT_EQ(rig.arrayOf(1), rig.arrayOf(2));
}

TEST(CopyDialogs, SplitFromTheLauncherMovesTheDataIntoStripeOrder) {
    DialogRig rig;
    ASSERT_TRUE(rig.m().fillDisk(DialogRig::at(0), kSourceSeed).ok);
    rig.reload();
    CreateRequest request = rig.request(kTypeRaid0, {0, 1, 2}, 128);
    ASSERT_TRUE(CheckSourceFits(*rig.inventory, request));
    QtCopyDialogLauncher launcher(rig.env());
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    DialogScript script;
    script.on("Stripe Splitting Dialog ", [&](QWidget& d) {
        // One line per destination.
        EXPECT_EQ(control<QPlainTextEdit>(d, split::kTargetEdit)->toPlainText().count('\n'), 2);
        click(d, split::kStartButton);
    });
    launcher.RunStripeSplit(request, nullptr);

    EXPECT_TRUE(rig.shown(split::kSucceeded));
    // The comparison skips the first 63 sectors and the last 16. A disk of 4000 sectors gives
    // 3921, that is sectors 63 to 3983.
    const std::uint32_t moved = rig.disk(0).capacity - 63 - 16;
    const int a = rig.arrayOf(0);
    ASSERT_GE(a, 0);
    std::vector<std::uint8_t> bytes(std::size_t{moved} * 512);
    // Read through the array and not from the disks, so the stripes come back in logical order and
    // must equal the plain sequence the source held.
    ASSERT_TRUE(rig.m().readArray(0, a, 63, bytes).ok);
    EXPECT_EQ(bytes, DialogRig::seeded(kSourceSeed, 63, moved));
}

struct RebuildCase {
    const char* name;
    std::uint32_t type;
    std::vector<int> ports;
    // The port whose disk is swapped for a blank one. It must not be ports[0], because the test
    // finds the array again through that port after each reload.
    int replaced;
};

// GoogleTest finds this overload by the parameter's namespace and prints the case name instead of
// the object's raw bytes.
void PrintTo(const RebuildCase& c, std::ostream* os) {
    *os << c.name;
}

class RebuildDialogs : public ::testing::TestWithParam<RebuildCase> {};

// A member unplugged and a blank disk plugged in its place, then rebuilt from the delete page.
TEST_P(RebuildDialogs, RebuildsOntoTheBlankDiskFromTheLauncher) {
    const RebuildCase& c = GetParam();
    DialogRig rig;
    std::uint32_t filled = 0;
    const int a = rig.create(c.type, c.ports, kArraySeed, filled);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(rig.m().unplug(DialogRig::at(c.replaced), false).ok);
    ASSERT_TRUE(rig.m().plug(DialogRig::at(c.replaced), true).ok);
    rig.reload();
    // Looked up again after the reload instead of reusing `a`, because the inventory was rebuilt
    // and an array's index may have changed.
    const int broken = rig.arrayOf(c.ports[0]);
    ASSERT_GE(broken, 0);
    ASSERT_TRUE(rig.ctrl().arrays[static_cast<std::size_t>(broken)].broken);

    QtCopyDialogLauncher launcher(rig.env());
    CountingPage page;
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    DialogScript script;
    script.on(text::kRebuildCaption, [&](QWidget& d) {
        auto* available = control<QListWidget>(d, rebuild_ctl::kAvailableList);
        ASSERT_NE(available, nullptr);
        int row = -1;
        // A list item carries its port times four, so the disk on port 2 is found under 8. The
        // search goes by this value because the row depends on what else is available.
        for (int k = 0; k < available->count(); ++k)
            if (available->item(k)->data(Qt::UserRole).toInt() == c.replaced * 4)
                row = k;
        ASSERT_GE(row, 0);
        available->setCurrentRow(row);
        // The disk must be moved to the selected list before Start; the check that follows makes
        // sure that exactly one arrived.
        click(d, rebuild_ctl::kAdd);
        EXPECT_EQ(control<QListWidget>(d, rebuild_ctl::kSelectedList)->count(), 1);
        click(d, rebuild_ctl::kStart);
    });
    launcher.RunRebuild(broken, &page);

    EXPECT_TRUE(rig.shown(text::kRebuildSucceed)) << ::testing::PrintToString(rig.boxes.texts());
    rig.reload();
    const int rebuilt = rig.arrayOf(c.ports[0]);
    ASSERT_GE(rebuilt, 0);
    EXPECT_FALSE(rig.ctrl().arrays[static_cast<std::size_t>(rebuilt)].broken);
    EXPECT_EQ(rig.readArray(rebuilt, filled), DialogRig::seeded(kArraySeed, 0, filled));
    // Reading a mirror through the array does not prove that both halves are good, so they are
    // compared directly, up to the configuration sector. RAID 5 members hold different data and
    // cannot be compared this way.
    if (c.type == kTypeRaid1) {
        const std::uint32_t room = rig.disk(c.ports[0]).configLba;
        EXPECT_EQ(rig.readDisk(c.replaced, 0, room), rig.readDisk(c.ports[0], 0, room));
    }
}

INSTANTIATE_TEST_SUITE_P(Arrays, RebuildDialogs,
                         ::testing::Values(RebuildCase{"Mirror", kTypeRaid1, {1, 2}, 2},
                                           RebuildCase{"Raid5", kTypeRaid5, {0, 1, 2}, 1}),
                         [](const ::testing::TestParamInfo<RebuildCase>& p) {
                             // Becomes the last part of the test's name, as in ".../Mirror", so it
                             // may hold only letters, digits and underscores.
                             return std::string(p.param.name);
                         });

// A duplicate that is ready to start and will stop at a known place: with chunks of 128 sectors,
// the sixth begins at sector 5 * 128 = 640. The gate's condition captures `this`, so the object
// must stay where it was built.
struct HeldDuplicate {
    HeldDuplicate() {
        EXPECT_TRUE(rig.m().fillDisk(DialogRig::at(1), kSourceSeed).ok);
        rig.reload();
        request = rig.request(kTypeRaid1, {1, 2});
        EXPECT_TRUE(CheckSourceFits(*rig.inventory, request));
        // The worker stops in its sixth chunk's write until the test lets it go.
        rig.gate.holdAt(0x61, 2, 5 * 128, [this] { return release.load(); });
    }
    DialogRig rig;
    CreateRequest request;
    // Atomic because the window thread sets it while the gate reads it on behalf of the held
    // worker.
    std::atomic<bool> release{false};
};

// The title-bar close while a chunk is in flight: the window thread keeps running meanwhile,
// the worker leaves at the chunk boundary, both disks are single disks again and the source
// is untouched.
TEST(CopyDialogs, TitleBarCloseDuringTheCopyStopsAndRestores) {
    HeldDuplicate run;
    DialogRig& rig = run.rig;
    QtCopyDialogLauncher launcher(rig.env());
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    DialogScript script;
    script.on("Mirror Duplicating Dialog", [&](QWidget& d) {
        click(d, duplicate::kStartButton);
        // Without this wait the close could come before the sixth chunk was reached, and the test
        // would not show a close with a write in flight.
        ASSERT_TRUE(waitUntil([&] { return rig.gate.held(); }));
        // The window is not blocked by the worker: posted work and repaint still run.
        bool ran = false;
        // Posted work can only run if the window thread is still processing its queue while the
        // worker is held.
        rig.window.post([&] { ran = true; });
        EXPECT_TRUE(waitUntil([&] { return ran; }));
        d.repaint();
        // Let go before the close: should the close wait for the worker, a write still held would
        // never finish.
        run.release = true;
        d.close();
    });
    launcher.RunMirrorDuplicate(run.request, nullptr);

    EXPECT_TRUE(script.done());
    EXPECT_FALSE(rig.shown(duplicate::kSucceeded));
    rig.reload();
    // A negative index means the disk belongs to no array.
    EXPECT_LT(rig.arrayOf(1), 0);
    EXPECT_LT(rig.arrayOf(2), 0);
    EXPECT_EQ(rig.readDisk(1, 0, 4000), DialogRig::seeded(kSourceSeed, 0, 4000));
}

// The copy error prompt comes from the worker without owner, is shown on the window thread
// while the worker waits, and its answer decides: Abort runs the stop routine, Ignore goes on.
TEST(CopyDialogs, CopyErrorPromptFromTheWorkerIsAnsweredOnTheWindowThread) {
    // A new rig for each answer, since the first round leaves changed disks, a used-up fault and
    // recorded boxes behind.
    for (MsgAnswer answer : {MsgAnswer::Abort, MsgAnswer::Ignore}) {
        SCOPED_TRACE(answer == MsgAnswer::Abort ? "Abort" : "Ignore");
        DialogRig rig;
        ASSERT_TRUE(rig.m().fillDisk(DialogRig::at(1), kSourceSeed).ok);
        rig.reload();
        CreateRequest request = rig.request(kTypeRaid1, {1, 2});
        ASSERT_TRUE(CheckSourceFits(*rig.inventory, request));
        // Sector 300 lies in the third chunk of 128 sectors (256 to 383), so the failure comes
        // after part of the copy has been written.
        rig.m().addDiskFault({0, DialogRig::at(2), emu::IoKind::Write, 300, 1, 0});
        // Answers are used in the order queued: Yes goes to the question that Start asks, the
        // second one to the copy error prompt.
        rig.boxes.queueAnswer(MsgAnswer::Yes);
        rig.boxes.queueAnswer(answer);
        QtCopyDialogLauncher launcher(rig.env());
        DialogScript script;
        script.on("Mirror Duplicating Dialog",
                  [&](QWidget& d) { click(d, duplicate::kStartButton); });
        launcher.RunMirrorDuplicate(request, nullptr);

        const auto shown = rig.boxes.shown();
        const auto threads = rig.threadBoxes.threads();
        // The position matters as well as the match: `threads` lists the thread of each box in the
        // same order, so the same index tells where the prompt was shown.
        auto prompt = std::find_if(shown.begin(), shown.end(), [](const MessageBoxRequest& r) {
            return r.text == kCopyFailurePrompt;
        });
        ASSERT_NE(prompt, shown.end());
        EXPECT_EQ(prompt->caption, "ERROR");
        EXPECT_EQ(prompt->buttons, MsgButtons::AbortRetryIgnore);
        EXPECT_EQ(prompt->owner, nullptr);
        EXPECT_EQ(threads[static_cast<std::size_t>(prompt - shown.begin())],
                  std::this_thread::get_id());
        // Comparing against the answer tests both directions: the expected message was shown and
        // the other one was not.
        EXPECT_EQ(rig.shown(duplicate::kCancelled), answer == MsgAnswer::Abort);
        EXPECT_EQ(rig.shown(duplicate::kSucceeded), answer == MsgAnswer::Ignore);
    }
}

// The machine lost in the middle of the copy, every prompt answered Ignore: the window says
// once that the connection is lost, the dialog closes without success, the journal stays.
TEST(CopyDialogs, ALostMachineEndsTheDialogWithOneMessage) {
    DialogRig rig;
    CreateRequest request = seededDuplicate(rig);
    // Sector 1024 is the start of the ninth chunk (8 * 128), so the connection goes when eight
    // chunks have been copied.
    rig.gate.loseAt(0x61, 2, 1024);
    rig.boxes.queueAnswer(MsgAnswer::Yes);
    // Taken once the queue is empty. Any prompt after the first would be told to go on, so the
    // copy cannot end merely because someone chose to stop it.
    rig.boxes.setDefaultAnswer(MsgAnswer::Ignore);
    MemoryJournal journal;
    CopyDialogEnv env = rig.env();
    // Set before the launcher is built from this environment. The journal is a local declared
    // earlier, so it outlives both.
    env.journal = &journal;
    QtCopyDialogLauncher launcher(env);
    DialogScript script;
    script.on("Mirror Duplicating Dialog", [&](QWidget& d) { click(d, duplicate::kStartButton); });
    launcher.RunMirrorDuplicate(request, nullptr);

    EXPECT_TRUE(script.done());
    const auto texts = rig.boxes.texts();
    // Exactly one: a message repeated for every failed request would fail the test just as a
    // missing one would.
    EXPECT_EQ(
        std::count(texts.begin(), texts.end(),
                   FormatText(cut_short::kMachineLost, GateIo::kLost, cut_short::kJournalKept)),
        1)
        << ::testing::PrintToString(texts);
    EXPECT_FALSE(rig.shown(kCopyFailurePrompt));
    EXPECT_FALSE(rig.shown(duplicate::kSucceeded));
    EXPECT_TRUE(journal.journal());
}

// A mirror half pulled, written to while away and returned: the next check opens the option
// dialog, synchronise copies the marked half onto the other, and the mark is gone.
TEST(NonSyncDialogs, PulledAndReturnedMirrorIsSynchronisedFromTheCheck) {
    DialogRig rig;
    std::uint32_t filled = 0;
    const int a = rig.create(kTypeRaid1, {1, 2}, kArraySeed, filled);
    ASSERT_GE(a, 0);
    ASSERT_TRUE(rig.m().unplug(DialogRig::at(2), false).ok);
    // Ten writes of 100 sectors cover 0 to 999 while port 2 is empty, so only the half on port 1
    // receives them. Each is seeded with its own start sector, and together they equal one run of
    // 1000 sectors.
    for (std::uint32_t lba = 0; lba < 1000; lba += 100)
        ASSERT_TRUE(rig.m().writeArray(0, a, lba, DialogRig::seeded(kNewSeed, lba, 100)).ok);
    // Plugged back without asking for a blank disk, so it returns with its old content.
    ASSERT_TRUE(rig.m().plug(DialogRig::at(2)).ok);
    rig.reload();
    const int marked = rig.arrayOf(1);
    ASSERT_GE(marked, 0);
    ASSERT_TRUE(rig.ctrl().arrays[static_cast<std::size_t>(marked)].nonSync);

    QtNonSyncOptionPort port(rig.env());
    NonSyncCheck check(*rig.inventory, port);
    rig.inventory->mainSheet = &check;
    rig.boxes.queueAnswer(MsgAnswer::Yes); // START's question
    DialogScript script;
    // Two dialogs are scripted: OK in this one, with synchronise chosen, leads to the next, and
    // both run inside the single call to Check.
    script.on(text::kOptionCaption, [&](QWidget& d) {
        auto* combo = control<QComboBox>(d, nonsync_ctl::kCombo);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 1);
        EXPECT_EQ(control<QPlainTextEdit>(d, nonsync_ctl::kMembers)->toPlainText().count('\n'), 2);
        EXPECT_EQ(control<QLabel>(d, nonsync_ctl::kStatement)->text(),
                  QString::fromLatin1(text::kOptionStatements[kChooseNone]));
        click(d, nonsync_ctl::kSynchronize);
        EXPECT_EQ(control<QLabel>(d, nonsync_ctl::kStatement)->text(),
                  QString::fromLatin1(text::kOptionStatements[kChooseSync]));
        click(d, nonsync_ctl::kOk);
    });
    script.on(text::kSyncCaption, [&](QWidget& d) {
        // Only one direction is offered, from the marked half to the other. The opposite one would
        // overwrite the data written while the disk was away.
        EXPECT_TRUE(control<QPushButton>(d, sync_ctl::kCombination1)->isEnabled());
        EXPECT_FALSE(control<QPushButton>(d, sync_ctl::kCombination2)->isEnabled());
        click(d, sync_ctl::kStart);
    });
    EXPECT_TRUE(check.Check(0));

    EXPECT_TRUE(script.done());
    EXPECT_TRUE(rig.shown(text::kSyncSucceed));
    EXPECT_FALSE(rig.shown(text::kPopUpAgain));
    EXPECT_EQ(check.found().count, 0);
    rig.reload();
    const int after = rig.arrayOf(1);
    ASSERT_GE(after, 0);
    EXPECT_FALSE(rig.ctrl().arrays[static_cast<std::size_t>(after)].nonSync);
    const std::uint32_t room = rig.disk(1).configLba;
    // Both halves are compared directly, because a read through the array could be answered from
    // one of them.
    EXPECT_EQ(rig.readDisk(1, 0, room), rig.readDisk(2, 0, room));
    // The expected content is the first fill with its first 1000 sectors replaced by the later
    // writes. `filled` must therefore be at least 1000.
    auto expected = DialogRig::seeded(kArraySeed, 0, filled);
    const auto fresh = DialogRig::seeded(kNewSeed, 0, 1000);
    std::copy(fresh.begin(), fresh.end(), expected.begin());
    EXPECT_EQ(rig.readArray(after, filled), expected);
}

TEST(NonSyncDialogs, ClosingWithTheArrayStillListedWarnsItWillComeBack) {
    DialogRig rig;
    std::uint32_t filled = 0;
    const int a = rig.create(kTypeRaid1, {1, 2}, kArraySeed, filled);
    ASSERT_GE(a, 0);
    // Nothing is written while the disk is away: pulling and returning it is enough for the option
    // dialog to appear.
    ASSERT_TRUE(rig.m().unplug(DialogRig::at(2), false).ok);
    ASSERT_TRUE(rig.m().plug(DialogRig::at(2)).ok);
    rig.reload();
    QtNonSyncOptionPort port(rig.env());
    NonSyncCheck check(*rig.inventory, port);
    rig.inventory->mainSheet = &check;
    DialogScript script;
    script.on(text::kOptionCaption, [&](QWidget& d) {
        // OK without a choice shows a message and leaves the dialog open, so it still takes the
        // close to end it.
        click(d, nonsync_ctl::kOk); // no option chosen
        d.close();
    });
    EXPECT_TRUE(check.Check(0));
    // Compares the whole list, so the order of the two messages counts and a third box would fail
    // the test.
    EXPECT_EQ(rig.boxes.texts(),
              (std::vector<std::string>{text::kSelectOption, text::kPopUpAgain}));
}

} // namespace
} // namespace kov::test
