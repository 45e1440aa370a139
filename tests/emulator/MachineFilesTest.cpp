// The machine folder: descriptions whose images would write over other files are refused
// before anything is opened, sector counts stay within what a file offset holds, and the
// folder and its images are their owner's alone.
#include "emulator/DiskImage.h"
#include "emulator/Identify.h"
#include "emulator/Machine.h"
#include "emulator/MachineSetup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kov::test {
namespace {

namespace fs = std::filesystem;

// A scratch folder holding the machine folder "m" and a file beside it that no disk may touch.
class Folder {
public:
    Folder() {
        std::string base = (fs::temp_directory_path() / "kov-files-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable, named string
        // rather than a temporary.
        root_ = ::mkdtemp(base.data());
        fs::create_directory(machine());
        write(outside(), "9 bytes!\n");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    // remove_all deletes symbolic links themselves and does not follow them.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path machine() const { return root_ / "m"; }
    fs::path outside() const { return root_ / "outside.txt"; }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // following load reads it.
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path root_;
};

// machine.json with one R2 controller whose ports carry disks on these images.
std::string machineJson(const std::vector<std::string>& images, const std::string& extra = {}) {
    // Images become ports in the order given, so the first is slot 0 port 0, the name the
    // duplicate-image messages use. extra lands inside each disk object and has to bring its own
    // leading comma.
    std::string ports;
    for (const std::string& image : images)
        ports += std::string(ports.empty() ? "" : ", ") + R"({"disk": {"image": ")" + image +
                 R"(", "sectors": 4096)" + extra + "}}";
    return R"({"controllers": [{"slot": 0, "family": 2, "ports": [)" + ports + "]}]}";
}

// prepare may first put files or links into the folder. mentions is a piece of the expected error
// text, which proves that a description was refused for the intended reason and not for some other
// mistake in it.
struct Refusal {
    const char* name;
    std::function<std::string(const Folder&)> prepare; // returns machine.json
    const char* mentions;
};

TEST(MachineFolder, ImagesThatWouldWriteOverOtherFilesAreRefused) {
    const std::vector<Refusal> cases{
        {"the machine's own file", [](const Folder&) { return machineJson({"machine.json"}); },
         "machine's own files"},
        {"the registry", [](const Folder&) { return machineJson({"registry.json"}); },
         "machine's own files"},
        {"a path out of the folder", [](const Folder&) { return machineJson({"../outside.txt"}); },
         "\"..\""},
        {"an absolute path", [](const Folder& f) { return machineJson({f.outside().string()}); },
         "relative"},
        {"a link out of the folder",
         [](const Folder& f) {
             // By name this image lies inside the folder. Only following the link shows that its
             // sectors would go to outside.txt.
             fs::create_symlink(f.outside(), f.machine() / "link.img");
             return machineJson({"link.img"});
         },
         "outside the machine folder"},
        {"a link to nothing",
         [](const Folder& f) {
             // Opening such a link with creation allowed would make the missing target, outside
             // the folder. That is why the loop also checks that the .new file does not exist.
             fs::create_symlink(f.outside().string() + ".new", f.machine() / "link.img");
             return machineJson({"link.img"});
         },
         "symbolic link to no file"},
        {"a link to machine.json",
         [](const Folder& f) {
             fs::create_symlink("machine.json", f.machine() / "link.img");
             return machineJson({"link.img"});
         },
         "same file as machine.json"},
        {"two disks on one image",
         [](const Folder&) {
             return machineJson({"a.img", "a.img"});
         },
         "also the image of slot 0 port 0"},
        {"a path with a \".\" part", [](const Folder&) { return machineJson({"./a.img"}); },
         "\".\""},
        {"two disks on one image by two names",
         [](const Folder& f) {
             // The file has to exist before the link is made, otherwise this would be another link
             // to nothing and be refused with a different message.
             Folder::write(f.machine() / "a.img", "");
             fs::create_symlink("a.img", f.machine() / "link.img");
             return machineJson({"a.img", "link.img"});
         },
         "also the image of slot 0 port 0"},
        {"two disks on one file through a hard link",
         [](const Folder& f) {
             Folder::write(f.machine() / "a.img", "");
             // A hard link has no target path to follow, and both names are plain files in the
             // folder. Only the identity of the file itself, not its resolved path, gives the
             // sharing away.
             fs::create_hard_link(f.machine() / "a.img", f.machine() / "b.img");
             return machineJson({"a.img", "b.img"});
         },
         "same file as the image of slot 0 port 0"},
        {"an image that is the IDENTIFY file of another disk",
         [](const Folder& f) {
             // The file holds valid IDENTIFY data of the right size, so the only thing left to
             // refuse is that another disk would write over it.
             emu::DiskConfig disk;
             disk.sectors = 4096;
             const emu::IdentifyData id = emu::synthesiseIdentify(disk);
             std::ofstream(f.machine() / "id.bin", std::ios::binary)
                 .write(reinterpret_cast<const char*>(id.data()), 512);
             return R"({"controllers": [{"slot": 0, "family": 2, "ports": [)"
                    R"({"disk": {"image": "a.img", "identify": "id.bin"}},)"
                    R"({"disk": {"image": "id.bin", "sectors": 4096}}]}]})";
         },
         "same file as the IDENTIFY file id.bin"},
        {"a folder as image",
         [](const Folder& f) {
             fs::create_directory(f.machine() / "d.img");
             return machineJson({"d.img"});
         },
         "not a regular file"},
        {"more sectors than a file holds",
         [](const Folder&) {
             // This is 2 to the 63rd sectors. Times 512 it is 2 to the 72nd bytes, which would
             // wrap to 0 in 64 bits and pass a check made after the multiplication.
             return R"({"controllers": [{"slot": 0, "family": 2, "ports": [)"
                    R"({"disk": {"image": "a.img", "sectors": 9223372036854775808}}]}]})";
         },
         "48-bit"},
        {"an IDENTIFY file that never ends",
         [](const Folder&) {
             // /dev/zero has no end, so a loader that read the whole file before checking its size
             // would never return.
             return R"({"controllers": [{"slot": 0, "family": 2, "ports": [)"
                    R"({"disk": {"image": "a.img", "identify": "/dev/zero"}}]}]})";
         },
         "exactly 512 bytes"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the links and images of one from affecting the next.
        Folder f;
        const std::string json = c.prepare(f);
        // Written after prepare, because prepare supplies the text. The link to machine.json
        // points at nothing until this line, so load has to come later still.
        Folder::write(f.machine() / "machine.json", json);
        std::string error;
        EXPECT_EQ(emu::Machine::load(f.machine(), error), nullptr);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        // A refusal has to leave the disk as it was: the description unchanged, the neighbouring
        // file unchanged and no link target created.
        EXPECT_EQ(Folder::read(f.machine() / "machine.json"), json);
        EXPECT_EQ(Folder::read(f.outside()), "9 bytes!\n");
        EXPECT_FALSE(fs::exists(f.outside().string() + ".new"));
    }
}

TEST(MachineFolder, ImagesInsideTheFolderAreTakenThroughLinksAndSubfolders) {
    Folder f;
    fs::create_directory(f.machine() / "disks");
    Folder::write(f.machine() / "disks" / "real.img", "");
    fs::create_symlink("disks/real.img", f.machine() / "link.img");
    Folder::write(f.machine() / "machine.json", machineJson({"link.img", "disks/b.img"}));
    std::string error;
    EXPECT_NE(emu::Machine::load(f.machine(), error), nullptr) << error;
    // The file began empty and was reached only through link.img, so its full size of 2097152
    // bytes shows that the link's target was the one extended.
    EXPECT_EQ(fs::file_size(f.machine() / "disks" / "real.img"), 4096u * 512);
}

TEST(DiskImage, OffsetsBeyondAFileAreRefusedNotWrapped) {
    Folder f;
    std::string error;
    // 2 to the 55th sectors of 512 bytes are exactly 2 to the 64th bytes, which wraps to a size of
    // 0.
    EXPECT_EQ(emu::DiskImage::open(f.machine() / "huge.img", std::uint64_t{1} << 55, error),
              nullptr);
    EXPECT_NE(error.find("more than a file can hold"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(f.machine() / "huge.img"));

    auto image = emu::DiskImage::open(f.machine() / "a.img", 4096, error);
    ASSERT_NE(image, nullptr) << error;
    std::vector<std::uint8_t> sector(512, 0xA5), back(512);
    // Each address catches a different mistake. The first wraps to byte offset 0, the second wraps
    // to 0 as soon as 1 is added to it, and 4096 is the first sector past the end.
    for (std::uint64_t lba : {std::uint64_t{1} << 55, ~std::uint64_t{0}, std::uint64_t{4096}}) {
        EXPECT_FALSE(image->write(lba, sector)) << lba;
        EXPECT_FALSE(image->read(lba, back)) << lba;
    }
    // A wrapped write to the first address would have put 0xA5 into sector 0, which must still
    // read as the zeros of a new image.
    ASSERT_TRUE(image->read(0, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(512, 0));
}

// The mask drops the file type bits and keeps the nine permission bits. A failed stat is recorded
// as a test failure and yields 0, since ASSERT macros cannot be used in a function that returns a
// value.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(MachineFolder, TheFolderAndItsImagesAreTheOwnersAlone) {
    Folder f;
    std::string error;
    const fs::path made = f.machine() / "new";
    ASSERT_TRUE(emu::createMachine(made, "r2-small", error)) << error;
    EXPECT_EQ(modeOf(made), 0700u);
    EXPECT_EQ(modeOf(made / "disk-0-0-0.img"), 0600u);

    // A machine made before keeps its data and loses what others could read.
    fs::permissions(made, fs::perms::group_read | fs::perms::others_exec, fs::perm_options::add);
    // Adding these two bits turns 0600 into 0644, and loading the machine has to bring it back to
    // 0600.
    fs::permissions(made / "disk-0-1-0.img", fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::add);
    const std::vector<std::uint8_t> data(512, 0x5A);
    {
        // The inner scope destroys this machine before the next load, so the data compared at the
        // end comes from the image file and not from anything held in memory.
        auto m = emu::Machine::load(made, error);
        ASSERT_NE(m, nullptr) << error;
        ASSERT_TRUE(m->writeDisk({0, 1, 0}, 7, data));
    }
    auto m = emu::Machine::load(made, error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(modeOf(made), 0700u);
    EXPECT_EQ(modeOf(made / "disk-0-1-0.img"), 0600u);
    std::vector<std::uint8_t> back(512);
    ASSERT_TRUE(m->readDisk({0, 1, 0}, 7, back));
    EXPECT_EQ(back, data);
}

} // namespace
} // namespace kov::test
