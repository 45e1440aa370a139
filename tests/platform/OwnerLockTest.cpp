// The mark a running program keeps on a file: held while its holder lives (also while it is
// stopped), by one holder at a time even in one program, and gone when the holder lets go or
// is killed.
#include "platform/OwnerLock.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kov {
namespace {

struct OwnerLocks : ::testing::Test {
    test::TempFolder folder{"kov-owner-lock"};
    std::filesystem::path file() const { return folder.path() / "copy.journal.lock"; }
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
    EXPECT_EQ(takeOwnerLock(folder.path() / "no-such-folder" / "x", held, error), nullptr);
    EXPECT_FALSE(held);
    EXPECT_FALSE(error.empty());
}

#ifndef _WIN32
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
#endif

} // namespace
} // namespace kov
