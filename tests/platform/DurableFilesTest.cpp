// The durable replacement and removal of the platform's files: the new contents whole, or the
// old ones whole and nothing left beside them.
#include "platform/DurableFiles.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kov::test {
namespace {

namespace fs = std::filesystem;

class DurableFilesTest : public ::testing::Test {
protected:
    static std::string read(const fs::path& file) {
        std::stringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        return text.str();
    }
    // Every name in the folder: a failed write must leave no temporary file behind.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    TempFolder folder_{"kov-durable"};
    const fs::path dir_ = folder_.path();
};

TEST_F(DurableFilesTest, WritesThenReplacesWholeAndLeavesNoTemporaryFile) {
    const fs::path file = dir_ / "state.journal";
    std::string reason;
    ASSERT_TRUE(replaceFileDurably(file, std::string("first contents\n"), reason)) << reason;
    EXPECT_EQ(read(file), "first contents\n");
    const std::string binary("second\0\r\n\xFF", 10);
    ASSERT_TRUE(replaceFileDurably(file, binary, reason)) << reason;
    EXPECT_EQ(read(file), binary) << "bytes as given, no line-end translation";
    ASSERT_TRUE(replaceFileDurably(file, std::span<const char>(), reason)) << reason;
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(names(), std::vector<std::string>{"state.journal"});
}

// Refused writes, each of a different step: the old contents stay, nothing is left beside them.
TEST_F(DurableFilesTest, ARefusedWriteKeepsTheOldContentsAndSaysWhy) {
    const fs::path file = dir_ / "state.journal";
    std::string reason;
    ASSERT_TRUE(replaceFileDurably(file, std::string("old"), reason)) << reason;

    // The temporary file cannot be created: its name is taken by a folder.
    fs::create_directory(dir_ / "state.journal.tmp");
    reason.clear();
    EXPECT_FALSE(replaceFileDurably(file, std::string("new"), reason));
    EXPECT_NE(reason.find("temporary"), std::string::npos) << reason;
    EXPECT_EQ(read(file), "old");
    fs::remove(dir_ / "state.journal.tmp");

    // The move over the file is refused: the file's name is a folder.
    const fs::path folder = dir_ / "taken";
    fs::create_directories(folder / "inside");
    reason.clear();
    EXPECT_FALSE(replaceFileDurably(folder, std::string("new"), reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    fs::remove_all(folder);

    // No folder to write in.
    reason.clear();
    EXPECT_FALSE(replaceFileDurably(dir_ / "missing" / "file", std::string("new"), reason));
    EXPECT_FALSE(reason.empty());

    EXPECT_EQ(read(file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"state.journal"});
}

TEST_F(DurableFilesTest, RemovalLeavesNoFileAndAMissingFileIsNoFailure) {
    const fs::path file = dir_ / "state.journal";
    std::string reason;
    ASSERT_TRUE(replaceFileDurably(file, std::string("x"), reason)) << reason;
    EXPECT_TRUE(removeFileDurably(file, reason)) << reason;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(removeFileDurably(file, reason)) << reason;

    // A folder in its place is not a file that can be removed.
    fs::create_directories(file / "inside");
    reason.clear();
    EXPECT_FALSE(removeFileDurably(file, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(fs::exists(file / "inside"));
}

} // namespace
} // namespace kov::test
