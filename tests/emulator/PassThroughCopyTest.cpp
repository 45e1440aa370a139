// A read whose data the caller will not look at and the write of that data, moved by the
// driver from disk to disk: the same answers and disks as the two transfers, the read's buffer
// untouched; refused with nothing done wherever the two transfers would differ.
#include "emulator/DiskImage.h"
#include "emulator/Machine.h"
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kov::test {
namespace {

constexpr const char* kDrive = "\\\\.\\PhysicalDrive1"; // the r2-small machine's disks
constexpr std::uint32_t kLba = 256;
// 128 sectors of 512 bytes, so kLba + 128 is the first sector behind a transfer that starts at
// kLba.
constexpr std::uint32_t kBytes = 65536;
// Fills the caller's buffer beforehand; a copy that passed its data through that buffer would
// overwrite the pattern.
constexpr std::uint8_t kUntouched = 0xEE;

// A pass-through's block, its input and its answer.
struct Control {
    // `call` refers to this object's own arrays, so a Control must stay where it was built. The
    // arrays are declared before `call` and are therefore zeroed before it is set up; the block is
    // written afterwards, and the call sees that as well as later changes to it.
    Control(std::string_view drive, bool read, std::uint32_t lba, std::uint8_t port,
            std::uint32_t bytes, std::span<std::uint8_t> data)
        : call{drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, answer, data} {
        writeRecord(std::span(block), 0, vendorBlock(read, lba, port, 0, bytes));
    }
    std::array<std::uint8_t, sizeof(ScsiPassThroughDirect)> block{};
    std::array<std::uint8_t, sizeof(ScsiPassThroughDirect)> answer{};
    emu::PassThroughCall call;
};

// The control run as open, control and close.
bool runAlone(emu::Session& session, Control& c) {
    // Uses the same path, code, block and answer as the copy would, so the two ways can be
    // compared field by field.
    const DeviceHandle h = session.open(c.call.path, Access::ReadWrite);
    if (h == kInvalidHandle)
        return false;
    const bool ok =
        session.control(h, c.call.code, c.block, c.answer, c.call.bytesReturned, c.call.data);
    session.close(h);
    return ok;
}

// Reads the disk through the machine and not through a session, so looking at it neither opens
// handles nor depends on the pass-through under test.
std::vector<std::uint8_t> sectors(emu::Machine& m, std::uint8_t port, std::uint32_t lba) {
    std::vector<std::uint8_t> bytes(kBytes);
    EXPECT_TRUE(m.readDisk({0, port, 0}, lba, bytes));
    return bytes;
}

// Disks 2 and 3 get different fills, so that a copied stretch can be told from what the target
// held before.
class PassThroughCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_.ok());
        ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 5));
        ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
    }
    EmulatedMachine m_{"r2-small"};
    // Declared after the machine, so that it is opened from a finished machine and destroyed
    // before it.
    std::unique_ptr<emu::Session> session_ = m_.machine().openSession();
};

TEST_F(PassThroughCopy, AnswersAsTheTwoTransfersAndLeavesTheReadsBufferAlone) {
    const auto source = sectors(m_.machine(), 2, kLba);
    std::vector<std::uint8_t> data(kBytes, kUntouched);
    Control read(kDrive, true, kLba, 2, kBytes, data);
    Control write(kDrive, false, kLba + 128, 3, kBytes, data);
    ASSERT_TRUE(session_->copyPassThrough(read.call, write.call));
    EXPECT_EQ(sectors(m_.machine(), 3, kLba + 128), source);
    EXPECT_EQ(data, std::vector<std::uint8_t>(kBytes, kUntouched));
    EXPECT_EQ(session_->openHandleCount(), 0u);

    // Puts the target back to its old content; otherwise the check after the separate transfers
    // would already be met by the copy above.
    ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
    std::vector<std::uint8_t> own(kBytes);
    Control readAlone(kDrive, true, kLba, 2, kBytes, own);
    Control writeAlone(kDrive, false, kLba + 128, 3, kBytes, own);
    ASSERT_TRUE(runAlone(*session_, readAlone));
    ASSERT_TRUE(runAlone(*session_, writeAlone));
    EXPECT_EQ(sectors(m_.machine(), 3, kLba + 128), source);
    // The caller must not be able to tell the two ways apart, so the whole answer blocks and the
    // returned sizes are compared, not just success.
    EXPECT_EQ(read.answer, readAlone.answer);
    EXPECT_EQ(write.answer, writeAlone.answer);
    EXPECT_EQ(read.call.bytesReturned, readAlone.call.bytesReturned);
    EXPECT_EQ(write.call.bytesReturned, writeAlone.call.bytesReturned);
}

// Within one disk, apart: the data moves as a read and a write would move it.
TEST_F(PassThroughCopy, MovesDataWithinOneDisk) {
    const auto source = sectors(m_.machine(), 2, kLba);
    std::vector<std::uint8_t> data(kBytes);
    Control read(kDrive, true, kLba, 2, kBytes, data);
    // Reads sectors 256 to 383 and writes 384 to 511: directly adjacent, but without a shared
    // sector.
    Control write(kDrive, false, kLba + 128, 2, kBytes, data);
    ASSERT_TRUE(session_->copyPassThrough(read.call, write.call));
    EXPECT_EQ(sectors(m_.machine(), 2, kLba + 128), source);
}

// Pairs whose sectors follow on from the first pair's on both disks move as one stretch; the
// run ends at the first pair that does not, which is left to the caller with nothing done.
TEST_F(PassThroughCopy, PairsThatFollowOnMoveTogetherUpToTheFirstThatDoesNot) {
    // One transfer is 128 sectors. In the first row the reads start at 256, 384 and 512 and the
    // writes at 1280, 1408 and 1536, so all three pairs join. In the second the read jumps from
    // 256 to 512, so the run ends after one pair, although the third pair would follow on from the
    // second.
    constexpr std::uint32_t kChunk = kBytes / 512;
    constexpr std::uint32_t kTo = kLba + 1024;
    struct Case {
        const char* name;
        std::uint32_t from, to; // the second pair's sectors
        std::uint8_t toPort;
        std::size_t pairs;
    };
    const Case cases[] = {
        {"it follows on", kLba + kChunk, kTo + kChunk, 3, 3},
        {"its read skips sectors", kLba + 2 * kChunk, kTo + kChunk, 3, 1},
        {"its write skips sectors", kLba + kChunk, kTo + 2 * kChunk, 3, 1},
        {"its write goes to another disk", kLba + kChunk, kTo + kChunk, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 5));
        ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
        const auto before = [&](std::uint8_t port, std::uint32_t lba) {
            return sectors(m_.machine(), port, lba);
        };
        // Sources and targets are recorded before the copy, so each pair can be checked either
        // way: moved, the target holds the source; not moved, it holds its old content.
        const std::array<std::vector<std::uint8_t>, 3> sources{before(2, kLba), before(2, c.from),
                                                               before(2, c.from + kChunk)};
        const std::array<std::vector<std::uint8_t>, 3> targets{
            before(3, kTo), before(c.toPort, c.to), before(c.toPort, c.to + kChunk)};
        std::vector<std::uint8_t> data(kBytes, kUntouched);
        // A deque leaves existing elements in place when it grows at the end. A vector would
        // relocate them, and their calls would still refer to the old arrays.
        std::deque<Control> controls;
        controls.emplace_back(kDrive, true, kLba, 2, kBytes, data);
        controls.emplace_back(kDrive, false, kTo, 3, kBytes, data);
        controls.emplace_back(kDrive, true, c.from, 2, kBytes, data);
        controls.emplace_back(kDrive, false, c.to, c.toPort, kBytes, data);
        controls.emplace_back(kDrive, true, c.from + kChunk, 2, kBytes, data);
        controls.emplace_back(kDrive, false, c.to + kChunk, c.toPort, kBytes, data);
        // These are copies of the calls, which still use the arrays in `controls`, so `controls`
        // must outlive them. The returned sizes are filled in here and not in the originals.
        std::vector<emu::PassThroughCall> calls;
        for (const Control& control : controls)
            calls.push_back(control.call);
        ASSERT_EQ(session_->copyPassThrough(calls), c.pairs);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const bool moved = k < c.pairs;
            // The first pair always goes to disk 3 at kTo; the row decides only about the second
            // pair, and the third lies 128 sectors behind it.
            const std::uint8_t port = k == 0 ? 3 : c.toPort;
            const std::uint32_t lba = k == 0 ? kTo : c.to + (k - 1) * kChunk;
            EXPECT_EQ(sectors(m_.machine(), port, lba), moved ? sources[k] : targets[k]) << k;
            // A pair left to the caller must show no returned bytes, so that the caller can still
            // run it as two ordinary transfers.
            const std::uint32_t answered = moved ? sizeof(ScsiPassThroughDirect) : 0;
            EXPECT_EQ(calls[2 * k].bytesReturned, answered) << k;
            EXPECT_EQ(calls[2 * k + 1].bytesReturned, answered) << k;
        }
        EXPECT_EQ(data, std::vector<std::uint8_t>(kBytes, kUntouched));
    }
}

// Each row takes a pair that would be copied and changes one thing about it or about the machine.
// Refusing must leave disks, buffer and returned sizes as they were, because the caller then runs
// the two transfers itself.
TEST_F(PassThroughCopy, RefusesWithNothingDoneWhereTheTransfersCouldDiffer) {
    const std::uint64_t diskEnd = m_.machine().config().controllers[0].ports[3].disk->sectors;
    // Lives outside the loop body so that a row's change can open it and it still holds its claim
    // during the copy.
    std::unique_ptr<emu::Session> holder; // another program's claim
    struct Case {
        const char* name;
        std::function<void(Control& read, Control& write)> change;
    };
    const Case cases[] = {
        {"a disk fault is set, even elsewhere",
         [&](Control&, Control&) {
             // The fault sits on disk 0, which neither transfer touches; its mere presence is
             // enough for a refusal.
             m_.machine().addDiskFault({0, {0, 0, 0}, emu::IoKind::Read, 0, 1, 0});
         }},
        {"a request fault is set",
         [&](Control&, Control&) {
             m_.machine().failRequest({emu::DriverRequest::GetAddress, -1, -1, -1, 0});
         }},
        {"the ranges overlap on one disk",
         [](Control&, Control& w) {
             // The read covers sectors 256 to 383 and the write 320 to 447 of the same disk, so
             // 320 to 383 belong to both.
             writeRecord(std::span(w.block), 0, vendorBlock(false, kLba + 64, 2, 0, kBytes));
         }},
        {"the write runs past the disk's end",
         [&](Control&, Control& w) {
             // Starting 64 sectors before the end, a write of 128 sectors runs 64 past it.
             writeRecord(
                 std::span(w.block), 0,
                 vendorBlock(false, static_cast<std::uint32_t>(diskEnd - 64), 3, 0, kBytes));
         }},
        {"the write comes first",
         [](Control& r, Control& w) {
             // Swapping only the blocks makes the first call the write and the second the read.
             std::swap(r.block, w.block);
         }},
        {"the lengths differ",
         [](Control&, Control& w) {
             writeRecord(std::span(w.block), 0, vendorBlock(false, kLba, 3, 0, kBytes / 2));
         }},
        {"a block the driver refuses",
         [](Control& r, Control&) {
             // The first byte is the low byte of the block's length, which now says 40 instead of
             // 44.
             r.block[0] = 40;
         }},
        {"an adapter, not a drive",
         [](Control& r, Control&) {
             r.call.path = "\\\\.\\Scsi0:";
         }},
        {"a drive that does not open",
         [](Control&, Control& w) {
             w.call.path = "\\\\.\\PhysicalDrive9";
         }},
        {"not a pass-through",
         [](Control& r, Control&) {
             r.call.code = IOCTL_SCSI_MINIPORT;
         }},
        {"an answer too short for the block",
         [](Control& r, Control&) {
             r.call.out = std::span(r.answer).first(40);
         }},
        {"another program holds the target disk",
         [&](Control&, Control&) {
             holder = m_.machine().openSession();
             holder->openClaim(kDrive, std::array{DiskPosition{3, 0}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 5));
        ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
        // Sector kLba + 64 of disk 2 is where the overlapping row would write, and kLba of disk 3
        // is the usual target.
        const auto disk2 = sectors(m_.machine(), 2, kLba + 64);
        const auto disk3 = sectors(m_.machine(), 3, kLba);
        std::vector<std::uint8_t> data(kBytes, kUntouched);
        Control read(kDrive, true, kLba, 2, kBytes, data);
        Control write(kDrive, false, kLba, 3, kBytes, data);
        c.change(read, write);
        EXPECT_FALSE(session_->copyPassThrough(read.call, write.call));
        EXPECT_EQ(sectors(m_.machine(), 2, kLba + 64), disk2);
        EXPECT_EQ(sectors(m_.machine(), 3, kLba), disk3);
        EXPECT_EQ(data, std::vector<std::uint8_t>(kBytes, kUntouched));
        EXPECT_EQ(read.call.bytesReturned + write.call.bytesReturned, 0u);
        // Faults and claims belong to the machine and would outlast the row; left in place, they
        // would make later rows refuse for the wrong reason.
        m_.machine().clearDiskFaults();
        m_.machine().clearRequestFaults();
        holder.reset();
    }
}

// Image to image: a hole stays a hole, as a write of zeros leaves one.
TEST_F(PassThroughCopy, ImagesKeepHolesAndRefuseWhatTheyCannotCopy) {
    std::string error;
    auto a = emu::DiskImage::open(m_.dir() / "a.img", 4096, error);
    auto b = emu::DiskImage::open(m_.dir() / "b.img", 4096, error);
    ASSERT_TRUE(a && b) << error;
    std::vector<std::uint8_t> data(kBytes, 0x5A), back(kBytes);
    ASSERT_TRUE(a->write(0, data));
    // Gives `b` allocated data where the hole will be copied to, so the copy has something to
    // release.
    ASSERT_TRUE(b->write(1024, data));
    const auto blocks = [&] {
        struct stat st {};
        ::stat((m_.dir() / "b.img").c_str(), &st);
        // Counts the blocks really allocated; the file's size would not show a hole.
        return st.st_blocks;
    };
    const auto allocated = blocks();

    ASSERT_TRUE(a->copyTo(0, *b, 2048, kBytes));
    ASSERT_TRUE(b->read(2048, back));
    EXPECT_EQ(back, data);
    EXPECT_GT(blocks(), allocated);

    ASSERT_TRUE(a->copyTo(1024, *b, 1024, kBytes)); // a hole in `a`
    ASSERT_TRUE(b->read(1024, back));
    EXPECT_EQ(back, std::vector<std::uint8_t>(kBytes, 0));
    // The copy of data added one stretch of 64 KiB and the copy of the hole released another of
    // the same size, so the count is back where it began.
    EXPECT_EQ(blocks(), allocated);

    // Sectors 0 to 127 and 64 to 191 overlap. A target at 128 only touches the source's end and is
    // allowed.
    EXPECT_FALSE(a->copyTo(0, *a, 64, kBytes));        // overlapping, one image
    EXPECT_TRUE(a->copyTo(0, *a, 128, kBytes));        // adjacent
    // 4032 + 128 = 4160, which is 64 sectors more than the image has.
    EXPECT_FALSE(a->copyTo(4096 - 64, *b, 0, kBytes)); // past the source's end
    EXPECT_FALSE(a->copyTo(0, *b, 4096 - 64, kBytes)); // past the target's end
    EXPECT_FALSE(a->copyTo(0, *b, 0, 100));            // not whole sectors
}

// A copy moves what the source holds now, whatever it held at the copy before: written over a
// hole, punched where there was data, or written by another process.
TEST_F(PassThroughCopy, ImagesCopyTheirSourcesAsTheyAreNow) {
    std::string error;
    const auto path = m_.dir() / "a.img";
    auto a = emu::DiskImage::open(path, 4096, error);
    auto b = emu::DiskImage::open(m_.dir() / "b.img", 4096, error);
    ASSERT_TRUE(a && b) << error;
    const std::vector<std::uint8_t> data(kBytes, 0x5A), zeros(kBytes, 0), other(kBytes, 0xC3);
    std::vector<std::uint8_t> back(kBytes);
    const auto copied = [&](std::uint64_t lba) {
        EXPECT_TRUE(a->copyTo(lba, *b, lba, kBytes));
        EXPECT_TRUE(b->read(lba, back));
        return back;
    };
    ASSERT_TRUE(a->write(0, data));
    EXPECT_EQ(copied(0), data);
    // This copy comes before the hole is filled, so anything remembered about the source from it
    // is out of date at the next copy.
    EXPECT_EQ(copied(1024), zeros); // a hole

    ASSERT_TRUE(a->write(1024, data)); // the hole filled
    EXPECT_EQ(copied(1024), data);
    ASSERT_TRUE(a->write(0, zeros)); // the data punched
    EXPECT_EQ(copied(0), zeros);

    // Copied once as a hole first, so that the write from outside changes a stretch the image has
    // already looked at.
    EXPECT_EQ(copied(2048), zeros);
    {
        // Opening for input and output together keeps the existing content; output alone would
        // truncate the image. The scope closes the stream, so its data has reached the file before
        // the next copy.
        std::ofstream outside(path, std::ios::in | std::ios::out | std::ios::binary);
        outside.seekp(2048 * 512);
        outside.write(reinterpret_cast<const char*>(other.data()), kBytes);
    }
    EXPECT_EQ(copied(2048), other);
}

} // namespace
} // namespace kov::test
