// The mark a running program keeps on a file: held while its holder lives (also while it is
// stopped), by one holder at a time even in one program, and gone when the holder lets go or
// is killed.
#include "platform/OwnerLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace kov {
namespace {

namespace fs = std::filesystem;

struct OwnerLocks : ::testing::Test {
    void SetUp() override {
        char pattern[] = "/tmp/kov-owner-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    fs::path file() const { return dir / "copy.journal.lock"; }
};

TEST_F(OwnerLocks, OneHolderAtATimeUntilItLetsGo) {
    EXPECT_FALSE(ownerLockHeld(file())) << "no file, no holder";
    bool held = true;
    std::string error;
    auto mark = takeOwnerLock(file(), held, error);
    ASSERT_NE(mark, nullptr) << error;
    EXPECT_FALSE(held);
    EXPECT_TRUE(ownerLockHeld(file()));
    EXPECT_EQ(takeOwnerLock(file(), held, error), nullptr) << "a second holder, same program";
    EXPECT_TRUE(held);
    mark.reset();
    EXPECT_FALSE(ownerLockHeld(file()));
    EXPECT_NE(takeOwnerLock(file(), held, error), nullptr);
    EXPECT_EQ(takeOwnerLock(dir / "no-such-folder" / "x", held, error), nullptr);
    EXPECT_FALSE(held);
    EXPECT_FALSE(error.empty());
}

TEST_F(OwnerLocks, AStoppedHolderKeepsItAKilledOneLosesIt) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0); // its stop reaches it alone, not the job the test runs in
        bool held = false;
        std::string error;
        auto mark = takeOwnerLock(file(), held, error);
        ::raise(SIGSTOP);
        ::_exit(mark ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(ownerLockHeld(file()));
    bool held = false;
    std::string error;
    EXPECT_EQ(takeOwnerLock(file(), held, error), nullptr);
    EXPECT_TRUE(held);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(ownerLockHeld(file()));
    EXPECT_NE(takeOwnerLock(file(), held, error), nullptr);
}

} // namespace
} // namespace kov
