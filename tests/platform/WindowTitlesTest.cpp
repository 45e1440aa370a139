// Windows by title on this desktop: exact titles, several holders, other processes, and no
// title left behind by a program killed with SIGKILL.
#include "platform/local/LockFileWindowTitles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kov {
namespace {

namespace fs = std::filesystem;

// Checks that a window title is visible to others for as long as the object returned by announce()
// lives, and no longer. Each test gets its own temporary directory, and title objects, even in
// different processes, share what they know only through the path in dir.
struct TitlesFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // A writable array, because mkdtemp puts the final name into it.
        char pattern[] = "/tmp/kov-titles-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // This subdirectory is not created here; announce() has to manage without it.
        dir = fs::path(pattern) / "titles";
    }
    void TearDown() override { fs::remove_all(dir.parent_path()); }
};

TEST_F(TitlesFixture, ATitleExistsExactlyWhileItsRegistrationLives) {
    LockFileWindowTitles titles(dir);
    EXPECT_FALSE(titles.exists("Kov Raid Utility"));
    {
        auto window = titles.announce("Kov Raid Utility");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(titles.exists("Kov Raid Utility"));
        // Exact and case-sensitive.
        for (const char* other : {"Kov Raid", "kov raid utility", "Kov Raid Utility ", ""})
            EXPECT_FALSE(titles.exists(other)) << other;
        // Another client of the same user sees it too.
        EXPECT_TRUE(LockFileWindowTitles(dir).exists("Kov Raid Utility"));
    }
    EXPECT_FALSE(titles.exists("Kov Raid Utility"));
}

TEST_F(TitlesFixture, TwoWindowsMayShareATitleAndItLastsUntilBothAreGone) {
    LockFileWindowTitles titles(dir);
    auto first = titles.announce("About Raid");
    auto second = titles.announce("About Raid");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first.reset();
    // The second holder alone keeps the title alive.
    EXPECT_TRUE(titles.exists("About Raid"));
    second.reset();
    EXPECT_FALSE(titles.exists("About Raid"));
}

TEST_F(TitlesFixture, TitlesWithSlashesAndDotsStayInsideTheDirectory) {
    LockFileWindowTitles titles(dir);
    auto window = titles.announce("../../etc/passwd");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(titles.exists("../../etc/passwd"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().parent_path(), dir);
}

TEST_F(TitlesFixture, ADirectoryOpenToOthersIsRefused) {
    // Made beforehand so that chmod can open it to everybody, whatever the umask.
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0777);
    LockFileWindowTitles titles(dir);
    EXPECT_EQ(titles.announce("Kov Raid Utility"), nullptr);
    EXPECT_FALSE(titles.exists("Kov Raid Utility"));
}

TEST_F(TitlesFixture, AProgramKilledWithSigkillLeavesNoTitle) {
    // The child reports through this pipe once it has tried to take the title, so the parent does
    // not look too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        LockFileWindowTitles titles(dir);
        auto window = titles.announce("Kov Raid Utility");
        const char byte = window ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        // The child must never return into the test runner, and it keeps window until it is
        // killed, so no destructor gives the title back.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // With the parent's write end closed, a child that dies early gives end of file here instead
    // of a hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, '1');

    LockFileWindowTitles titles(dir);
    EXPECT_TRUE(titles.exists("Kov Raid Utility"));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Once the child is reaped, the kernel has closed its files, so the check below cannot come
    // too soon.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(titles.exists("Kov Raid Utility"));
    // And the title can be taken again.
    EXPECT_NE(titles.announce("Kov Raid Utility"), nullptr);
}

} // namespace
} // namespace kov
