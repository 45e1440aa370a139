// Copies killed with SIGKILL at a chosen chunk (the split: block), then finished with
// 'kovraidctl resume': every engine, at several points, the data checked by content. Then the
// journals that must be refused (damaged, or describing disks that are no longer there) touch
// nothing, and a finished or cleanly stopped copy leaves no journal.
#include "emulator/Server.h"
#include "platform/emulated/MachineConnection.h"
#include "raid/copy/CopyJournal.h"
#include "raid/copy/CopyResume.h"
#include "raid/copy/NonSync.h"
#include "tests/rebuild/RebuildRig.h"
#include "tests/support/CtlRun.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace kov::test {
namespace {

constexpr std::uint64_t kSeed = 0xC0FFEE;
constexpr std::uint32_t kTail = 16;

using Bytes = std::vector<std::uint8_t>;

// The rebuild rig's machine, served on its socket for kovraidctl.
struct ServedRig : RebuildRig {
    ServedRig() {
        std::string error;
        EXPECT_TRUE(server.listen(machineSocketPath(machine.dir()), error)) << error;
        thread = std::thread([this] { server.run(); });
    }
    ~ServedRig() {
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    CtlResult ctl(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        env["XDG_STATE_HOME"] = state.string();
        return RunCtl(KOVRAIDCTL_PATH, machine.dir(), std::move(args), env);
    }
    std::filesystem::path journalDir() const { return state / "kovraid"; }
    std::vector<std::filesystem::path> journals() const {
        return JournalStore(journalDir()).list();
    }
    // Every disk's whole contents, to show that a refused resume touched nothing.
    std::vector<Bytes> allDisks() {
        std::vector<Bytes> disks;
        for (int p = 0; p < 4; ++p)
            disks.push_back(readDisk(p, 0, disk(p).capacity));
        return disks;
    }

    emu::Server server{machine.machine()};
    std::thread thread;
    std::filesystem::path state = machine.dir() / "state";
};

// One copy to kill: how to set it up, the command that runs it, and what the disks must hold
// once it was finished.
struct Scenario {
    // Makes the arrays and data; returns the kovraidctl arguments of the copy.
    std::function<std::vector<std::string>(ServedRig&)> prepare;
    // Checks the data after the resume (failures through EXPECT).
    std::function<void(ServedRig&)> check;
};

// A data disk on port 0 split over ports 0 and `targets`: the stripe, read back through the
// array, holds the data disk's old contents.
Scenario splitScenario(std::vector<int> targets) {
    auto original = std::make_shared<Bytes>();
    Scenario s;
    s.prepare = [original, targets](ServedRig& rig) {
        EXPECT_TRUE(rig.m().fillDisk(RebuildRig::at(0), kSeed, 0, rig.disk(0).capacity - kTail).ok);
        *original = rig.readDisk(0, 0, rig.disk(0).capacity - kTail);
        std::string list;
        for (int t : targets)
            list += (list.empty() ? "" : ",") + std::to_string(t * 4);
        return std::vector<std::string>{"split", "--controller", "0",  "--source",
                                        "0",     "--targets",    list, "--block",
                                        "16k",   "--yes"};
    };
    s.check = [original](ServedRig& rig) {
        rig.reload();
        const int a = rig.arrayOf(0);
        ASSERT_GE(a, 0) << rig.dumpArrays();
        EXPECT_EQ(rig.array(a).type, kTypeRaid0);
        const auto sectors = static_cast<std::uint32_t>(original->size() / 512);
        EXPECT_EQ(RebuildRig::firstDifference(rig.readArray(a, 0, sectors), *original), "");
    };
    return s;
}

Scenario duplicateScenario() {
    Scenario s;
    s.prepare = [](ServedRig& rig) {
        EXPECT_TRUE(rig.m().fillDisk(RebuildRig::at(0), kSeed).ok);
        return std::vector<std::string>{"duplicate", "--controller", "0", "--source",
                                        "0",         "--target",     "4", "--yes"};
    };
    s.check = [](ServedRig& rig) {
        const std::uint32_t copied = rig.disk(0).capacity - kTail;
        const Bytes source = rig.readDisk(0, 0, copied);
        EXPECT_EQ(RebuildRig::firstDifference(source, RebuildRig::seeded(kSeed, 0, copied)), "");
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(1, 0, copied), source), "");
        rig.reload();
        const int a = rig.arrayOf(0);
        ASSERT_GE(a, 0);
        EXPECT_EQ(rig.array(a).type, kTypeRaid1);
        EXPECT_EQ(rig.array(a).presentMembers, 2);
    };
    return s;
}

// An array of `type` on `ports`, filled; the member on `lost` replaced by a blank disk and
// rebuilt: afterwards it holds what the lost member held, and the array reads back whole.
Scenario rebuildScenario(std::uint32_t type, std::vector<int> ports, int lost) {
    struct State {
        Bytes lostBytes;
        std::uint32_t room = 0;
        std::uint32_t filled = 0;
    };
    auto state = std::make_shared<State>();
    Scenario s;
    s.prepare = [=](ServedRig& rig) {
        const int a = rig.create(type, ports);
        EXPECT_GE(a, 0);
        state->filled = rig.fillArray(a, kSeed);
        state->room = type == kTypeRaid5 ? rig.array(a).raid5LogStart : rig.roomOf(lost);
        if (type == kTypeRaid1)
            state->room = std::min(state->room, rig.array(a).capacity);
        state->lostBytes = rig.readDisk(lost, 0, state->room);
        rig.replaceWithBlank(lost);
        const int broken = rig.arrayOf(ports[0] == lost ? ports[1] : ports[0]);
        EXPECT_GE(broken, 0) << rig.dumpArrays();
        return std::vector<std::string>{
            "rebuild", "--controller",           "0",    std::to_string(broken),
            "--disks", std::to_string(lost * 4), "--yes"};
    };
    s.check = [=](ServedRig& rig) {
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(lost, 0, state->room), state->lostBytes),
                  "");
        rig.reload();
        const int a = rig.arrayOf(lost);
        ASSERT_GE(a, 0) << rig.dumpArrays();
        EXPECT_FALSE(rig.array(a).broken);
        EXPECT_EQ(RebuildRig::firstDifference(rig.readArray(a, 0, state->filled),
                                              RebuildRig::seeded(kSeed, 0, state->filled)),
                  "");
    };
    return s;
}

// A mirror on ports 1 and 2 whose member on port 2 missed writes while it was away: the
// synchronisation copies the member that carries the mark (port 1) onto port 2, and clears
// the mark.
Scenario syncScenario() {
    Scenario s;
    s.prepare = [](ServedRig& rig) {
        const int a = rig.create(kTypeRaid1, {1, 2});
        EXPECT_GE(a, 0);
        rig.fillArray(a, kSeed);
        EXPECT_TRUE(rig.m().unplug(RebuildRig::at(2), false).ok);
        for (std::uint32_t lba = 0; lba < 1000; lba += 100)
            EXPECT_TRUE(rig.m().writeArray(0, a, lba, RebuildRig::seeded(kSeed + 1, lba, 100)).ok);
        EXPECT_TRUE(rig.m().plug(RebuildRig::at(2)).ok);
        rig.inventory->mapPhysicalDrive(0);
        rig.inventory->refreshController(0, false);
        const int marked = rig.arrayOf(1);
        EXPECT_TRUE(marked >= 0 && rig.array(marked).nonSync) << rig.dumpArrays();
        return std::vector<std::string>{"sync", "--controller", "0", std::to_string(marked),
                                        "--yes"};
    };
    s.check = [](ServedRig& rig) {
        const std::uint32_t room = std::min(rig.roomOf(1), rig.roomOf(2));
        EXPECT_EQ(RebuildRig::firstDifference(rig.readDisk(1, 0, room), rig.readDisk(2, 0, room)),
                  "");
        for (int p : {1, 2})
            EXPECT_EQ(rig.configOf(p).nonSync, 0) << "port " << p;
    };
    return s;
}

struct KillCase {
    const char* name;
    std::function<Scenario()> scenario;
    int killAt;           // the chunk (split: block) before which the process dies
    int paceMs;           // how often the position is saved (the split also when it must)
    bool restart = false; // the machine restarts before the resume
};
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class KilledCopy : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledCopy, ResumeFinishesItAndTheDataIsWhole) {
    const KillCase& c = GetParam();
    ServedRig rig;
    const Scenario scenario = c.scenario();
    const auto args = scenario.prepare(rig);
    if (HasFatalFailure())
        return;
    const CtlResult killed =
        rig.ctl(args, {{"KOVRAIDCTL_TEST_KILL_AT", std::to_string(c.killAt)},
                       {"KOVRAIDCTL_TEST_JOURNAL_PACE_MS", std::to_string(c.paceMs)}});
    ASSERT_EQ(killed.signal, SIGKILL) << "exit " << killed.exitCode << "\n" << killed.err;
    ASSERT_EQ(rig.journals().size(), 1u);
    if (c.restart)
        rig.m().restart();

    const CtlResult resumed = rig.ctl({"resume", "--yes"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(rig.journals().empty());
    scenario.check(rig);
}

const KillCase kKillCases[] = {
    {"DuplicateAtTheFirstChunk", duplicateScenario, 0, 0},
    {"DuplicateHalfWay", duplicateScenario, 12, 0},
    {"DuplicateAtTheLastChunkJournalLagging", duplicateScenario, 31, 60000},
    {"DuplicateThenMachineRestart", duplicateScenario, 20, 0, true},
    // 16k blocks: 3921 sectors are 123 blocks; with two members the forced updates come at
    // blocks 2, 4, 8, 16, 32, 64 (journaled at those blocks when nothing else is).
    {"SplitInTheFirstRow", [] { return splitScenario({1}); }, 1, 60000},
    {"SplitRightAfterAForcedUpdate", [] { return splitScenario({1}); }, 3, 60000},
    {"SplitBeforeAForcedUpdate", [] { return splitScenario({1}); }, 63, 60000},
    {"SplitEveryBlockJournaled", [] { return splitScenario({1}); }, 100, 0},
    {"SplitThreeMembers",
     [] {
         return splitScenario({1, 2});
     },
     40, 60000},
    {"SplitFourMembersThenMachineRestart",
     [] {
         return splitScenario({1, 2, 3});
     },
     70, 60000, true},
    {"MirrorRebuildEarly",
     [] {
         return rebuildScenario(kTypeRaid1, {1, 2}, 2);
     },
     2, 0},
    {"MirrorRebuildLate",
     [] {
         return rebuildScenario(kTypeRaid1, {1, 2}, 1);
     },
     30, 0, true},
    {"Raid01RebuildFirstPair",
     [] {
         return rebuildScenario(kTypeRaid01, {0, 1, 2, 3}, 2);
     },
     5, 0},
    {"Raid01RebuildSecondPair",
     [] {
         return rebuildScenario(kTypeRaid01, {0, 1, 2, 3}, 3);
     },
     40, 0},
    {"Raid5RebuildEarly",
     [] {
         return rebuildScenario(kTypeRaid5, {0, 1, 2}, 1);
     },
     1, 0},
    {"Raid5RebuildLateJournalLagging",
     [] {
         return rebuildScenario(kTypeRaid5, {0, 1, 2}, 2);
     },
     20, 60000},
    {"Raid5RebuildThenMachineRestart",
     [] {
         return rebuildScenario(kTypeRaid5, {0, 1, 2, 3}, 3);
     },
     12, 0, true},
    {"SyncEarly", syncScenario, 3, 0},
    {"SyncLateThenMachineRestart", syncScenario, 30, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Engines, KilledCopy, ::testing::ValuesIn(kKillCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A duplicate killed half-way, its journal then changed: the resume refuses it with the
// reason, keeps the journal and leaves every disk as it was.
struct RefusedCase {
    const char* name;
    std::function<void(ServedRig&, const std::filesystem::path& journal)> spoil;
    const char* reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << text;
}
// The journal with one field changed and a valid checksum again.
void rewrite(const std::filesystem::path& file, const std::function<void(CopyJournal&)>& change) {
    std::string error;
    auto journal = JournalStore::load(file, error);
    ASSERT_TRUE(journal) << error;
    change(*journal);
    writeFile(file, encodeJournal(*journal));
}

class RefusedJournal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedJournal, TouchesNothingAndIsKept) {
    ServedRig rig;
    const auto args = duplicateScenario().prepare(rig);
    const CtlResult killed = rig.ctl(
        args, {{"KOVRAIDCTL_TEST_KILL_AT", "10"}, {"KOVRAIDCTL_TEST_JOURNAL_PACE_MS", "0"}});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    ASSERT_EQ(rig.journals().size(), 1u);
    const std::filesystem::path file = rig.journals().front();
    GetParam().spoil(rig, file);
    const std::string spoiled = readFile(file);
    const auto before = rig.allDisks();

    const CtlResult resumed = rig.ctl({"resume", "--yes"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find(GetParam().reason), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find("Nothing was touched"), std::string::npos) << resumed.err;
    EXPECT_NE(resumed.err.find("--discard " + file.filename().string()), std::string::npos)
        << resumed.err;
    EXPECT_EQ(readFile(file), spoiled);
    const auto after = rig.allDisks();
    for (int p = 0; p < 4; ++p)
        EXPECT_TRUE(after[static_cast<std::size_t>(p)] == before[static_cast<std::size_t>(p)])
            << "port " << p;

    // The way out the message names.
    const CtlResult discarded = rig.ctl({"resume", "--discard", file.filename().string()});
    EXPECT_EQ(discarded.exitCode, 0) << discarded.err;
    EXPECT_TRUE(rig.journals().empty());
}

const RefusedCase kRefusedCases[] = {
    {"BitFlipped",
     [](ServedRig&, const std::filesystem::path& f) {
         std::string text = readFile(f);
         text[text.find("position")] ^= 0x01;
         writeFile(f, text);
     },
     "checksum"},
    {"CutShort",
     [](ServedRig&, const std::filesystem::path& f) {
         const std::string text = readFile(f);
         writeFile(f, text.substr(0, text.size() - 12));
     },
     "cut short"},
    {"SerialChanged",
     [](ServedRig&, const std::filesystem::path& f) {
         rewrite(f, [](CopyJournal& j) { j.disks[1].serial = "SOMEONE-ELSE"; });
     },
     "is not the one the copy was using"},
    {"CapacityChanged",
     [](ServedRig&, const std::filesystem::path& f) {
         rewrite(f, [](CopyJournal& j) { j.disks[0].capacity += 1; });
     },
     "is not the one the copy was using"},
    {"DisksSwappedBetweenPorts",
     [](ServedRig&, const std::filesystem::path& f) {
         rewrite(f, [](CopyJournal& j) { std::swap(j.disks[0].port, j.disks[1].port); });
     },
     "is not the one the copy was using"},
    {"PositionBeyondTheCopy",
     [](ServedRig&, const std::filesystem::path& f) {
         rewrite(f, [](CopyJournal& j) { j.position = 1u << 30; });
     },
     "lies beyond the copy"},
    {"ControllerGone",
     [](ServedRig&, const std::filesystem::path& f) {
         rewrite(f, [](CopyJournal& j) { j.controller = "Scsi5:"; });
     },
     "not on this machine"},
    {"MirrorUndone",
     [](ServedRig& rig, const std::filesystem::path&) {
         // Someone made the two disks single again since.
         const Bytes zero(512);
         for (int p : {0, 1})
             ASSERT_TRUE(rig.m().writeDisk(RebuildRig::at(p), rig.disk(p).configLba, zero).ok);
         rig.m().restart();
     },
     "belongs to no array"},
};

INSTANTIATE_TEST_SUITE_P(Journals, RefusedJournal, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A copy that runs to its end, and one that is stopped (Abort on a chunk that keeps failing:
// the stop routine puts the disks back), leave no journal behind.
TEST(CopyJournalLifetime, AFinishedCopyLeavesNone) {
    ServedRig rig;
    const CtlResult done = rig.ctl(duplicateScenario().prepare(rig));
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_TRUE(rig.journals().empty());
    EXPECT_TRUE(std::filesystem::is_directory(rig.journalDir())); // it was written
}

struct StopCase {
    const char* name;
    std::function<Scenario()> scenario;
    int targetPort; // where a write keeps failing
};
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StoppedCopy : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedCopy, LeavesNoJournal) {
    ServedRig rig;
    auto args = GetParam().scenario().prepare(rig);
    emu::DiskFault fault;
    fault.disk = RebuildRig::at(GetParam().targetPort);
    fault.kind = emu::IoKind::Write;
    fault.firstLba = 1000;
    rig.m().addDiskFault(fault);
    args.insert(args.end(), {"--on-error", "abort"});
    const CtlResult stopped = rig.ctl(args);
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_NE(stopped.err.find("User cancel"), std::string::npos) << stopped.err;
    EXPECT_TRUE(rig.journals().empty());
}

const StopCase kStopCases[] = {
    {"Duplicate", duplicateScenario, 1},
    {"MirrorRebuild",
     [] {
         return rebuildScenario(kTypeRaid1, {1, 2}, 2);
     },
     2},
    {"Raid5Rebuild",
     [] {
         return rebuildScenario(kTypeRaid5, {0, 1, 2}, 1);
     },
     1},
    {"Sync", syncScenario, 2},
};

INSTANTIATE_TEST_SUITE_P(Engines, StoppedCopy, ::testing::ValuesIn(kStopCases),
                         [](const auto& c) { return std::string(c.param.name); });

// What the resume verb refuses before it reads any journal, and its listing.
TEST(ResumeVerb, UsageErrorsAndTheList) {
    ServedRig rig;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"resume", "--discard"}, 2, "--discard needs the journal"},
        {{"resume", "--list", "--discard", "x"}, 2, "exclude each other"},
        {{"resume", "a", "b"}, 2, "at most one journal"},
        {{"resume", "copy-none.journal"}, 1, "no journal"},
        {{"resume"}, 0, "no interrupted copy"},
    };
    for (const Case& c : cases) {
        const CtlResult r = rig.ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // --discard removes journals, never another file it is pointed at.
    const std::filesystem::path other = rig.machine.dir() / "machine.json";
    const CtlResult outside = rig.ctl({"resume", "--discard", other.string()});
    EXPECT_EQ(outside.exitCode, 2) << outside.err;
    EXPECT_NE(outside.err.find("removes journals of"), std::string::npos) << outside.err;
    EXPECT_TRUE(std::filesystem::exists(other));

    const auto args = duplicateScenario().prepare(rig);
    ASSERT_EQ(rig.ctl(args, {{"KOVRAIDCTL_TEST_KILL_AT", "3"}}).signal, SIGKILL);
    ASSERT_EQ(rig.journals().size(), 1u);
    std::string error;
    const auto journal = JournalStore::load(rig.journals().front(), error);
    ASSERT_TRUE(journal) << error;
    const CtlResult listed = rig.ctl({"resume", "--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out,
              rig.journals().front().filename().string() + ": " + DescribeJournal(*journal) + "\n");
    EXPECT_EQ(rig.journals().size(), 1u); // listing touches nothing
    const CtlResult elsewhere =
        rig.ctl({"resume", "--dir", (rig.machine.dir() / "empty").string()});
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("no interrupted copy"), std::string::npos) << elsewhere.err;
}

// Something that is not a file under a journal's name (a FIFO nobody writes to) is named as
// unusable, never waited on; the resume refuses it and --discard takes it away.
TEST(ResumeVerb, AFifoInTheJournalFolderIsNamedNotWaitedOn) {
    ServedRig rig;
    std::filesystem::create_directories(rig.journalDir());
    const std::filesystem::path fifo = rig.journalDir() / "copy-Scsi0-1-0.journal";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CtlResult listed = rig.ctl({"resume", "--list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "copy-Scsi0-1-0.journal: cannot be used: not a regular file\n");
    const CtlResult resumed = rig.ctl({"resume", "--yes"});
    EXPECT_EQ(resumed.exitCode, 1) << resumed.err;
    EXPECT_NE(resumed.err.find("not a regular file"), std::string::npos) << resumed.err;
    EXPECT_EQ(rig.ctl({"resume", "--discard", fifo.filename().string()}).exitCode, 0);
    EXPECT_TRUE(rig.journals().empty());
}

} // namespace
} // namespace kov::test
