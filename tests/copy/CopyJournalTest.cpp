// The copy journal: its text survives a round trip, damaged or foreign journals are refused
// with a message and left as they are, the store writes durably and leaves nothing behind, and
// the split's restart rule never reads a block the split already rewrote.
#include "raid/copy/CopyJournal.h"
#include "raid/copy/CopyJournalPort.h"
#include "raid/copy/JournalKeeper.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kov::test {
namespace {

CopyJournal splitJournal() {
    CopyJournal j;
    j.engine = CopyEngine::Split;
    j.controller = "Scsi1:";
    j.sourceCount = 1;
    j.disks = {{0, 0, 4000, "EMU100016S1"}, {1, 0, 5000, "EMU100017S1"}, {2, 0, 6000, "X-2"}};
    j.blockSize = 128;
    j.position = 17;
    return j;
}

TEST(CopyJournal, EveryEngineSurvivesARoundTrip) {
    for (CopyEngine engine :
         {CopyEngine::Duplicate, CopyEngine::Split, CopyEngine::Rebuild, CopyEngine::Synchronize}) {
        CopyJournal j = splitJournal();
        j.engine = engine;
        if (engine != CopyEngine::Split)
            j.blockSize = 0;
        std::string error;
        const auto back = decodeJournal(encodeJournal(j), error);
        ASSERT_TRUE(back) << engineName(engine) << ": " << error;
        EXPECT_EQ(*back, j);
    }
}

TEST(CopyJournal, DamagedOrForeignJournalsAreRefusedWithAReason) {
    const std::string good = encodeJournal(splitJournal());
    // A body edited and then given a matching checksum, to reach the checks behind it.
    const auto resealed = [](std::string body) {
        std::uint32_t crc = 0xFFFFFFFFu; // CRC-32, as the journal's last line carries it
        for (unsigned char c : body) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08x", ~crc);
        return body + "crc32 " + sum + "\n";
    };
    const std::string body = good.substr(0, good.rfind("crc32 "));
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string b = body;
        b.replace(b.find(from), from.size(), to);
        return resealed(b);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    std::string flipped = good;
    flipped[good.find("position 17") + 9] = '7';
    const std::vector<Case> cases{
        {"empty", "", "cut short"},
        {"cut short", good.substr(0, good.size() / 2), "cut short"},
        {"a changed position", flipped, "checksum"},
        {"another version", replaced("journal 1", "journal 2"), "version"},
        {"an unknown engine", replaced("engine split", "engine reshape"), "engine"},
        {"a key twice", replaced("block 128\n", "block 128\nblock 128\n"), "repeated"},
        {"a missing key", replaced("position 17\n", ""), "missing"},
        {"a disk named twice", replaced("disk 1 0", "disk 0 0"), "twice"},
        {"a port out of range", replaced("disk 2 0", "disk 9 0"), "disk line"},
        {"a split without a block size", replaced("block 128", "block 0"), "block size"},
        {"no target", replaced("sources 1", "sources 3"), "disk count"},
        {"a stray line", replaced("block", "hello\nblock"), "hello"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeJournal(c.text, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

class JournalStoreTest : public ::testing::Test {
protected:
    TempFolder folder_{"kov-journal"};
    const std::filesystem::path root_ = folder_.path();
};

TEST_F(JournalStoreTest, SaveReplacesLoadReadsRemoveLeavesNothing) {
    const JournalStore store(root_ / "state" / "kovraid");
    CopyJournal j = splitJournal();
    std::string error;
    ASSERT_TRUE(store.save(j, error)) << error;
    j.position = 90;
    ASSERT_TRUE(store.save(j, error)) << error;
    const auto files = store.list();
    ASSERT_EQ(files.size(), 1u) << "one journal per copy, and no temporary file left";
    EXPECT_EQ(files[0].filename(), "copy-Scsi1-1-0.journal");
#ifndef _WIN32 // (on Windows the folder's inherited rights keep it the user's)
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    const auto back = JournalStore::load(files[0], error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->position, 90u);
    ASSERT_TRUE(store.remove(j, error)) << error;
    EXPECT_TRUE(store.list().empty());
    EXPECT_TRUE(store.remove(j, error)) << "removing a journal that is gone is no failure";
}

// A running copy's journal carries its mark from before it is first written until it is
// removed: a second keeper (another program, or this one) cannot take it over meanwhile; a
// keeper that goes without finishing (a copy cut short) leaves the journal unmarked.
TEST_F(JournalStoreTest, ARunningCopysJournalIsMarkedUntilItIsRemoved) {
    StoreJournalPort port(root_);
    const CopyJournal j = splitJournal();
    const std::filesystem::path file = port.store().pathFor(j);
    std::string error;
    {
        JournalKeeper running(&port);
        ASSERT_TRUE(running.begin(j, error)) << error;
        EXPECT_TRUE(journalRunning(file));
        JournalKeeper resumer(&port);
        EXPECT_FALSE(resumer.adopt(j, error));
        EXPECT_NE(error.find("still running in another program"), std::string::npos) << error;
        EXPECT_FALSE(JournalKeeper(&port).begin(j, error));
        ASSERT_TRUE(running.finish(error)) << error;
        EXPECT_FALSE(journalRunning(file));
        EXPECT_TRUE(port.store().list().empty());
        EXPECT_FALSE(std::filesystem::exists(journalMarkFile(file))) << "no mark file left";
    }
    {
        JournalKeeper cutShort(&port);
        ASSERT_TRUE(cutShort.begin(j, error)) << error;
    }
    EXPECT_FALSE(journalRunning(file));
    ASSERT_EQ(port.store().list().size(), 1u) << "the journal stays for a resume";
    JournalKeeper resumer(&port);
    EXPECT_TRUE(resumer.adopt(j, error)) << error;
    EXPECT_TRUE(journalRunning(file));
}

TEST_F(JournalStoreTest, ADamagedFileIsRefusedByNameAndLeftAsItIs) {
    const JournalStore store(root_);
    const std::filesystem::path file = root_ / "copy-Scsi1-1-0.journal";
    const std::string damaged = encodeJournal(splitJournal()).substr(0, 40);
    std::ofstream(file) << damaged;
    std::string error;
    EXPECT_FALSE(JournalStore::load(file, error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    std::stringstream still;
    still << std::ifstream(file).rdbuf();
    EXPECT_EQ(still.str(), damaged);
}

#ifndef _WIN32
// What is not a regular file under a journal's name is refused at once, never waited on (a
// FIFO nobody writes to would block an open for reading for ever), and a save writes a file
// of its own whatever sits where its temporary file goes.
TEST_F(JournalStoreTest, OnlyRegularFilesAreReadAndWrittenAsJournals) {
    const JournalStore store(root_);
    const std::filesystem::path fifo = root_ / "copy-Scsi1-2-0.journal";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path directory = root_ / "copy-Scsi1-3-0.journal";
    std::filesystem::create_directory(directory);
    for (const auto& file : {fifo, directory}) {
        std::string error;
        EXPECT_FALSE(JournalStore::load(file, error));
        EXPECT_EQ(error, file.string() + ": not a regular file");
    }
    const CopyJournal j = splitJournal();
    const std::filesystem::path temporary = store.pathFor(j).string() + ".tmp";
    ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(store.save(j, error)) << error;
    const auto back = JournalStore::load(store.pathFor(j), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, j);
}
#endif

#ifdef _WIN32
TEST_F(JournalStoreTest, TheStateDirectoryIsTheUsersLocalApplicationData) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(JournalStore::defaultDir(), std::filesystem::path(local) / "kovraid");
}
#else
TEST_F(JournalStoreTest, TheStateDirectoryFollowsTheEnvironment) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
    EXPECT_EQ(JournalStore::defaultDir(), root_ / "kovraid");
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    ::setenv("HOME", root_.c_str(), 1);
    EXPECT_EQ(JournalStore::defaultDir(), root_ / ".local" / "state" / "kovraid");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", home.c_str(), 1);
}
#endif

// The split on a model of its disks: source block b moves to member b mod N at row b div N,
// member 0 being the source itself. For every point at which the move can die (before, during
// or after each block), restarting from the position journaled by the rule must give the same
// layout as an uninterrupted move.
TEST(SplitRestart, EveryJournaledPositionRestartsWithoutReadingARewrittenBlock) {
    constexpr std::uint32_t kBlocks = 70;
    for (std::uint32_t n = 2; n <= 4; ++n) {
        using Disks = std::vector<std::vector<int>>;
        Disks original(n, std::vector<int>(kBlocks, -1));
        for (std::uint32_t b = 0; b < kBlocks; ++b)
            original[0][b] = static_cast<int>(b) + 1000; // the data disk's old blocks
        const auto move = [n](Disks& d, std::uint32_t b) {
            d[b % n][b / n] = d[0][b];
        };
        Disks expected = original;
        for (std::uint32_t b = 0; b < kBlocks; ++b)
            move(expected, b);

        for (std::uint32_t death = 0; death <= kBlocks; ++death) {
            for (bool midBlock : {false, true}) {
                Disks disks = original;
                std::uint32_t journaled = 0;
                for (std::uint32_t b = 0; b < death; ++b) {
                    if (SplitJournalDue(b, journaled, n))
                        journaled = b;
                    move(disks, b);
                }
                if (midBlock && death < kBlocks) { // the dying block got written anyway
                    if (SplitJournalDue(death, journaled, n))
                        journaled = death;
                    move(disks, death);
                }
                for (std::uint32_t b = journaled; b < kBlocks; ++b)
                    move(disks, b);
                ASSERT_EQ(disks, expected)
                    << n << " members, died at block " << death
                    << (midBlock ? " while moving it" : "") << ", restarted from " << journaled;
            }
        }
        // The model does catch a journal that lags too far: restarting from 0 once block 2N
        // has moved reads the rewritten source block 1 again.
        Disks lagging = original;
        for (std::uint32_t b = 0; b <= 2 * n; ++b)
            move(lagging, b);
        for (std::uint32_t b = 0; b < kBlocks; ++b)
            move(lagging, b);
        EXPECT_NE(lagging, expected);
    }
}

} // namespace
} // namespace kov::test
