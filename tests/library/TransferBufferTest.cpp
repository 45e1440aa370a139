// Where a sector transfer's data lies: in a buffer the device lent (used in place, no buffer
// of the allocator's), or in a transfer buffer of the allocator's; and the programs'
// allocator, which prefers the device's memory and reuses its own blocks.
#include "library/SectorIo.h"
#include "library/TransferAllocator.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LosableIo.h"
#include "tests/support/RecordingDeviceIo.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kov {
namespace {

// The recording device under a LendingIo, made before the LendingIo passes calls on to it.
struct ScriptedInner {
    test::RecordingDeviceIo recorder;
};

// A device with one 64 KiB region to lend, which notes where each transfer's data lay.
class LendingIo final : public ScriptedInner, public test::LosableIo {
public:
    LendingIo() : LosableIo(recorder) {}
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& returned,
                 std::span<std::uint8_t> data) override {
        dataAt.push_back(data.data());
        return LosableIo::control(handle, code, in, out, returned, data);
    }
    std::size_t controlSequence(std::span<ControlStep> steps,
                                const std::function<void()>& meanwhile) override {
        scratchSteps.clear();
        for (const ControlStep& s : steps)
            scratchSteps.push_back(s.scratch);
        return DeviceIo::controlSequence(steps, meanwhile);
    }
    TransferBuffer lendTransferBuffer(std::size_t bytes) override {
        if (lent || bytes > region.size())
            return {};
        lent = true;
        return TransferBuffer(
            region.data(), bytes,
            [](void* self, std::uint8_t*) { static_cast<LendingIo*>(self)->lent = false; }, this);
    }
    bool holdsLentMemory(std::span<const std::uint8_t> bytes) const override {
        return bytes.data() >= region.data() &&
               bytes.data() + bytes.size() <= region.data() + region.size();
    }

    std::array<std::uint8_t, 65536> region{};
    bool lent = false;
    std::vector<const std::uint8_t*> dataAt;
    std::vector<bool> scratchSteps; // of the last sequence
};

class TransferBuffers : public ::testing::Test {
protected:
    TransferBuffers() {
        io.recorder.setControlHandler([](const test::ControlRequest&, std::span<std::uint8_t> out,
                                         std::uint32_t& returned, std::span<std::uint8_t> data) {
            out[2] = 0;
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<std::uint8_t>(k * 5 + 3);
            returned = 80;
            return true;
        });
    }
    LendingIo io;
    ScriptedMessageBox boxes;
    test::FakeClock clock;
    HostSystem system;
    test::FailingAllocator failing;
    PlatformServices services{io, boxes, clock, system, failing};
};

TEST_F(TransferBuffers, ALentBufferIsHandedToTheDeviceAsItIs) {
    failing.failAll(); // nothing may be allocated on this path
    TransferBuffer chunk = io.lendTransferBuffer(65536);
    ASSERT_TRUE(chunk);
    ASSERT_TRUE(ReadSectors(services, "\\\\.\\PhysicalDrive0", 0, 0, chunk.bytes().first(1024), 7));
    EXPECT_EQ(chunk.get()[1023], static_cast<std::uint8_t>(1023 * 5 + 3));
    DiskClaim claim = DiskClaim::open(io, "\\\\.\\PhysicalDrive0", {});
    ASSERT_TRUE(WriteSectors(services, claim, 1, 0, chunk.bytes(), 7));
    ASSERT_EQ(io.dataAt.size(), 2u);
    EXPECT_EQ(io.dataAt[0], chunk.get());
    EXPECT_EQ(io.dataAt[1], chunk.get());
    EXPECT_EQ(failing.requests(), 0u);
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_EQ(io.recorder.openHandleCount(), 1u); // the claim's, held
    claim.release();
    EXPECT_EQ(io.recorder.openHandleCount(), 0u);
}

TEST_F(TransferBuffers, OtherMemoryPassesThroughABufferOfTheAllocators) {
    std::vector<std::uint8_t> own(512, 0x11);
    const DiskClaim claim = DiskClaim::open(io, "\\\\.\\PhysicalDrive0", {});
    ASSERT_TRUE(WriteSectors(services, claim, 0, 0, own, 0));
    EXPECT_EQ(failing.requests(), 1u); // the default transfer buffer comes from allocate()
    EXPECT_EQ(io.recorder.controls()[0].data, own);
    failing.failAll();
    EXPECT_FALSE(ReadSectors(services, "\\\\.\\PhysicalDrive0", 0, 0, own, 0));
    EXPECT_EQ(own, std::vector<std::uint8_t>(512, 0x11));
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.texts()[0], "Can't allocate a data buffer for Read Sector function.");
}

// A read and the write of what it read: the transfers go in turn, one device call for both
// when the chunk is lent memory and a ReadSectors and a WriteSectors otherwise, and nothing is
// sent after a transfer that failed, whether the control failed or the drive answered with a
// SCSI status.
TEST_F(TransferBuffers, TransferSectorsStopsAtTheFirstTransferThatFails) {
    struct Case {
        const char* name;
        int failing; // index of the control that fails, -1 none
        bool byStatus;
        std::size_t done;
    };
    const Case cases[] = {
        {"both go through", -1, false, 2},
        {"the read's control fails", 0, false, 0},
        {"the read comes back with a SCSI status", 0, true, 0},
        {"the write's control fails", 1, false, 1},
        {"the write comes back with a SCSI status", 1, true, 1},
    };
    TransferBuffer chunk = io.lendTransferBuffer(65536);
    ASSERT_TRUE(chunk);
    std::vector<std::uint8_t> own(65536);
    const DiskClaim claim = DiskClaim::open(io, "\\\\.\\PhysicalDrive0", {});
    for (const Case& c : cases) {
        for (const bool lent : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (lent ? ", lent chunk" : ", own memory"));
            io.recorder.clearCalls();
            int index = 0;
            io.recorder.setControlHandler([&](const test::ControlRequest&,
                                              std::span<std::uint8_t> out, std::uint32_t& returned,
                                              std::span<std::uint8_t>) {
                const bool fails = index++ == c.failing;
                out[2] = fails && c.byStatus ? 2 : 0;
                returned = 80;
                return !fails || c.byStatus;
            });
            const std::span<std::uint8_t> bytes = lent ? chunk.bytes() : std::span(own);
            io.scratchSteps.clear();
            const std::array<SectorTransfer, 2> steps{SectorTransfer{true, 0, 0, bytes, 64, true},
                                                      SectorTransfer{false, 1, 0, bytes, 64}};
            EXPECT_EQ(TransferSectors(services, claim, steps), c.done);
            // A read only the write uses may skip the chunk, on a device that can do that.
            const std::vector<bool> marked = lent ? std::vector{true, false} : std::vector<bool>{};
            EXPECT_EQ(io.scratchSteps, marked);
            const auto controls = io.recorder.controls();
            ASSERT_EQ(controls.size(), c.failing < 0 ? 2u : std::size_t(c.failing) + 1);
            EXPECT_EQ(controls[0].in[8], 1);              // the read first
            EXPECT_EQ(io.recorder.openHandleCount(), 1u); // only the claim's stays open
        }
    }
}

TEST(TransferAllocatorTest, PrefersTheDevicesMemoryThenReusesItsOwnBlocks) {
    LendingIo io;
    TransferAllocator allocator;
    TransferBuffer first = allocator.transferBuffer(io, 65536);
    ASSERT_TRUE(first);
    EXPECT_TRUE(io.holdsLentMemory(first.bytes()));
    TransferBuffer second = allocator.transferBuffer(io, 4096); // nothing more to lend
    ASSERT_TRUE(second);
    EXPECT_FALSE(io.holdsLentMemory(second.bytes()));
    EXPECT_EQ(second.size(), 4096u);
    const std::uint8_t* block = second.get();
    second.reset();
    EXPECT_EQ(allocator.transferBuffer(io, 65536).get(), block); // the same block again
    first.reset();
    EXPECT_FALSE(io.lent);
    EXPECT_FALSE(allocator.transferBuffer(io, 65537));
    const auto zeroed = allocator.allocate(1024);
    ASSERT_TRUE(zeroed);
    EXPECT_EQ(std::count(zeroed.get(), zeroed.get() + 1024, 0), 1024);
}

} // namespace
} // namespace kov
