#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/emulated/MachineConnection.h"
#include "platform/emulated/SocketDeviceIo.h"
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kov::test {
namespace {

class Served : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_.ok());
        std::string error;
        ASSERT_TRUE(server_.listen(machineSocketPath(m_.dir()), error)) << error;
        thread_ = std::thread([this] { server_.run(); });
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    std::unique_ptr<DeviceIo> connect() {
        std::string error;
        auto io = connectMachine(m_.dir(), error);
        EXPECT_TRUE(io) << error;
        return io;
    }
    int rawConnection() {
        std::string error;
        return emu::wire::connectUnix(machineSocketPath(m_.dir()).string(), error);
    }
    EmulatedMachine m_{"r2-small"};
    emu::Server server_{m_.machine()};
    std::thread thread_;
};

TEST_F(Served, SameRepliesAsInProcess) {
    auto io = connect();
    std::array<char, 64> t{};
    ASSERT_TRUE(io->queryDosDevice("Scsi0:", t));
    EXPECT_STREQ(t.data(), "\\Device\\Scsi\\KovRaid21");
    auto sock = controlMessage(CTL_QUERY_CONTROLLER);
    auto local = sock;
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(sendControl(*io, 0, sock, 560, a));
    ASSERT_TRUE(sendControl(m_.io(), 0, local, 560, b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(sock, local);
    ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 3));
    std::vector<std::uint8_t> viaSocket(65536), direct(65536);
    EXPECT_EQ(vendorTransfer(*io, "\\\\.\\PhysicalDrive1", true, 9, 2, 0, viaSocket), 0);
    ASSERT_TRUE(m_.machine().readDisk({0, 2, 0}, 9, direct));
    EXPECT_EQ(viaSocket, direct);
    std::vector<std::uint8_t> bad(512);
    EXPECT_EQ(vendorTransfer(*io, "\\\\.\\PhysicalDrive1", true, 6000, 2, 0, bad), 2);
    EXPECT_EQ(io->open("\\\\.\\Scsi5:", Access::ReadWrite), kInvalidHandle);
}

TEST_F(Served, ConcurrentClientsKeepTheirData) {
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (std::uint8_t port = 0; port < 4; ++port)
        workers.emplace_back([&, port] {
            auto io = connect();
            std::vector<std::uint8_t> out(65536), in(65536);
            for (std::uint32_t i = 0; i < 20; ++i) {
                std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(port * 16 + i));
                if (vendorTransfer(*io, "\\\\.\\PhysicalDrive0", false, i * 128, port, 0, out) !=
                        0 ||
                    vendorTransfer(*io, "\\\\.\\PhysicalDrive3", true, i * 128, port, 0, in) != 0 ||
                    in != out)
                    ++failures;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
}

// Buffers lent from the shared region carry transfers where they lie; once every slot is
// lent, transfers from the caller's own memory still work, and a slot given back is lent again.
TEST_F(Served, LentBuffersCarryTransfersInPlace) {
    auto io = connect();
    const std::string drive = "\\\\.\\PhysicalDrive1";
    std::vector<TransferBuffer> lent;
    while (auto b = io->lendTransferBuffer(65536))
        lent.push_back(std::move(b));
    ASSERT_EQ(lent.size(), emu::wire::kDataSlots);
    EXPECT_TRUE(io->holdsLentMemory(lent[3].bytes().subspan(512, 1024)));
    std::vector<std::uint8_t> own(65536, 0x3C);
    EXPECT_FALSE(io->holdsLentMemory(own));

    std::fill(lent[0].get(), lent[0].get() + 65536, std::uint8_t{0xA7});
    EXPECT_EQ(vendorTransfer(*io, drive, false, 300, 2, 0, lent[0].bytes()), 0);
    std::vector<std::uint8_t> onDisk(65536);
    ASSERT_TRUE(m_.machine().readDisk({0, 2, 0}, 300, onDisk));
    EXPECT_EQ(onDisk, std::vector<std::uint8_t>(65536, 0xA7));
    EXPECT_EQ(vendorTransfer(*io, drive, true, 300, 2, 0, lent[1].bytes().first(4096)), 0);
    EXPECT_TRUE(std::all_of(lent[1].get(), lent[1].get() + 4096, [](auto b) { return b == 0xA7; }));

    // No slot free: the caller's memory travels in the frames.
    EXPECT_EQ(vendorTransfer(*io, drive, false, 500, 2, 0, own), 0);
    std::vector<std::uint8_t> back(65536);
    EXPECT_EQ(vendorTransfer(*io, drive, true, 500, 2, 0, back), 0);
    EXPECT_EQ(back, own);
    lent.pop_back();
    EXPECT_TRUE(io->lendTransferBuffer(512));
}

// Closes are posted without waiting for the daemon, yet every request after a close finds the
// handle closed, also when more closes are posted at once than the ring holds.
TEST_F(Served, PostedClosesAreDoneBeforeTheNextRequest) {
    auto io = connect();
    std::vector<DeviceHandle> handles;
    for (std::uint32_t i = 0; i < emu::wire::kPostedCloses + 4; ++i) {
        handles.push_back(io->open("\\\\.\\Scsi0:", Access::ReadWrite));
        ASSERT_NE(handles.back(), kInvalidHandle);
    }
    for (DeviceHandle h : handles)
        io->close(h);
    for (DeviceHandle h : handles) {
        auto buf = controlMessage(CTL_QUERY_CONTROLLER);
        std::uint32_t returned = 0;
        EXPECT_FALSE(io->control(h, IOCTL_SCSI_MINIPORT, std::span(buf).first(560), buf, returned));
    }
    auto buf = controlMessage(CTL_QUERY_CONTROLLER);
    std::uint32_t returned = 0;
    EXPECT_TRUE(sendControl(*io, 0, buf, 560, returned));
}

// A transfer as one call (open, control, close in one round) gives what the three calls give
// in process, with the data in a lent slot, in the caller's memory, for a path that does not
// open and for a transfer the drive refuses.
TEST_F(Served, ControlOnceGivesWhatOpenControlCloseGive) {
    auto io = connect();
    ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 5));
    TransferBuffer slot = io->lendTransferBuffer(65536);
    ASSERT_TRUE(slot);
    std::vector<std::uint8_t> own(65536);
    struct Case {
        const char* name;
        const char* drive;
        bool read;
        std::uint32_t lba;
        bool lent;
    };
    const Case cases[] = {
        {"read into a lent slot", "\\\\.\\PhysicalDrive1", true, 40, true},
        {"read into own memory", "\\\\.\\PhysicalDrive1", true, 700, false},
        {"write from a lent slot", "\\\\.\\PhysicalDrive1", false, 128, true},
        {"write from own memory", "\\\\.\\PhysicalDrive1", false, 900, false},
        {"a drive that does not open", "\\\\.\\PhysicalDrive9", true, 0, true},
        {"beyond the disk's end", "\\\\.\\PhysicalDrive1", true, 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<std::uint8_t> data = c.lent ? slot.bytes() : std::span(own);
        std::fill(data.begin(), data.end(), std::uint8_t{0x5A});
        std::vector<std::uint8_t> viaThree(data.begin(), data.end());
        std::array<std::uint8_t, 80> once{};
        writeRecord(std::span(once), 0,
                    vendorBlock(c.read, c.lba, 2, 0, static_cast<std::uint32_t>(data.size())));
        auto three = once;
        std::uint32_t onceReturned = 1, threeReturned = 1;
        const bool onceOk =
            io->controlOnce(c.drive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT, once, once,
                            onceReturned, data);
        bool threeOk = false;
        threeReturned = 0;
        if (const DeviceHandle h = m_.io().open(c.drive, Access::ReadWrite); h != kInvalidHandle) {
            threeOk = m_.io().control(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, three, three,
                                      threeReturned, viaThree);
            m_.io().close(h);
        }
        EXPECT_EQ(onceOk, threeOk);
        EXPECT_EQ(onceReturned, threeReturned);
        EXPECT_EQ(once, three);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), viaThree.begin(), viaThree.end()));
    }
    std::array<char, 64> t{};
    EXPECT_TRUE(io->queryDosDevice("Scsi0:", t)); // the connection goes on
}

// A read and the write of what it read as one call: the steps run in turn until one fails,
// through the daemon in one round when the data lies in a lent slot and step by step when it
// does not, with the same outcome as the steps run in process. A step that fails leaves every
// later one unsent: the target keeps its data. A read marked scratch whose steps both go
// through moves the data from disk to disk and leaves the lent slot as it was; with a fault
// set, it runs as any read.
TEST_F(Served, AControlSequenceStopsAtTheFirstStepThatFails) {
    auto io = connect();
    TransferBuffer slot = io->lendTransferBuffer(65536);
    ASSERT_TRUE(slot);
    std::vector<std::uint8_t> own(65536);
    constexpr std::uint32_t kLba = 256;
    struct Case {
        const char* name;
        const char* sourceDrive;
        std::optional<emu::DiskFault> fault;
        std::optional<emu::DriverRequest> refused;
        std::size_t done;
    };
    const char* const drive = "\\\\.\\PhysicalDrive1";
    const Case cases[] = {
        {"both steps go through", drive, {}, {}, 2},
        {"a medium error on the read",
         drive,
         emu::DiskFault{0, {0, 2, 0}, emu::IoKind::Read, kLba, 1, 0},
         {},
         0},
        {"a medium error on the write",
         drive,
         emu::DiskFault{0, {0, 3, 0}, emu::IoKind::Write, kLba, 1, 0},
         {},
         1},
        {"the driver refuses the read", drive, {}, emu::DriverRequest::VendorRead, 0},
        {"a drive that does not open", "\\\\.\\PhysicalDrive9", {}, {}, 0},
    };
    for (const Case& c : cases) {
        for (const auto& [lent, scratch] : {std::pair{true, false}, std::pair{true, true},
                                            std::pair{false, false}, std::pair{false, true}}) {
            SCOPED_TRACE(std::string(c.name) + (lent ? ", in a lent slot" : ", in own memory") +
                         (scratch ? ", scratch" : ""));
            ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 5));
            ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
            std::vector<std::uint8_t> source(65536), before(65536), after(65536);
            ASSERT_TRUE(m_.machine().readDisk({0, 2, 0}, kLba, source));
            ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, kLba, before));
            if (c.fault)
                m_.machine().addDiskFault(*c.fault);
            if (c.refused)
                m_.machine().failRequest({*c.refused, -1, -1, -1, 0});
            const std::span<std::uint8_t> data = lent ? slot.bytes() : std::span(own);
            std::fill(data.begin(), data.end(), 0xEE);
            std::array<std::array<std::uint8_t, 80>, 2> blocks{};
            writeRecord(std::span(blocks[0]), 0, vendorBlock(true, kLba, 2, 0, 65536));
            writeRecord(std::span(blocks[1]), 0, vendorBlock(false, kLba, 3, 0, 65536));
            std::array<ControlStep, 2> steps{
                ControlStep{c.sourceDrive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT,
                            blocks[0], data, 0, scratch},
                ControlStep{drive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT, blocks[1],
                            data, 0}};
            EXPECT_EQ(io->controlSequence(steps), c.done);
            ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, kLba, after));
            EXPECT_EQ(after, c.done == 2 ? source : before);
            // Copied from disk to disk: the slot as it was; else read into the data.
            const std::vector<std::uint8_t> read(data.begin(), data.end());
            if (lent && scratch && c.done == 2) {
                EXPECT_EQ(read, std::vector<std::uint8_t>(65536, 0xEE));
            } else if (c.done > 0) {
                EXPECT_EQ(read, source);
            }

            // In process, step by step, from the same start: the same count and blocks.
            m_.machine().clearDiskFaults();
            m_.machine().clearRequestFaults();
            ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
            if (c.fault)
                m_.machine().addDiskFault(*c.fault);
            if (c.refused)
                m_.machine().failRequest({*c.refused, -1, -1, -1, 0});
            auto local = blocks;
            writeRecord(std::span(local[0]), 0, vendorBlock(true, kLba, 2, 0, 65536));
            writeRecord(std::span(local[1]), 0, vendorBlock(false, kLba, 3, 0, 65536));
            std::vector<std::uint8_t> localData(65536);
            std::array<ControlStep, 2> localSteps{
                ControlStep{c.sourceDrive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT,
                            local[0], localData, 0},
                ControlStep{drive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT, local[1],
                            localData, 0}};
            EXPECT_EQ(m_.io().controlSequence(localSteps), c.done);
            EXPECT_EQ(local, blocks);
            EXPECT_EQ(steps[0].bytesReturned, localSteps[0].bytesReturned);
            m_.machine().clearDiskFaults();
            m_.machine().clearRequestFaults();
        }
    }
}

// The work a caller does while its sequence is on the way runs once: over the shared region
// while the daemon serves the request (the copy is seen to land before it returns), through
// own memory before the first step.
TEST_F(Served, MeanwhileRunsOnceWhileTheSequenceIsServed) {
    auto io = connect();
    TransferBuffer slot = io->lendTransferBuffer(65536);
    ASSERT_TRUE(slot);
    std::vector<std::uint8_t> own(65536);
    constexpr std::uint32_t kLba = 512;
    const char* const drive = "\\\\.\\PhysicalDrive1";
    for (const bool lent : {true, false}) {
        SCOPED_TRACE(lent ? "in a lent slot" : "in own memory");
        ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, lent ? 21 : 22));
        ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
        std::vector<std::uint8_t> source(65536), before(65536);
        ASSERT_TRUE(m_.machine().readDisk({0, 2, 0}, kLba, source));
        ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, kLba, before));
        const std::span<std::uint8_t> data = lent ? slot.bytes() : std::span(own);
        std::array<std::array<std::uint8_t, 80>, 2> blocks{};
        writeRecord(std::span(blocks[0]), 0, vendorBlock(true, kLba, 2, 0, 65536));
        writeRecord(std::span(blocks[1]), 0, vendorBlock(false, kLba, 3, 0, 65536));
        std::array<ControlStep, 2> steps{
            ControlStep{drive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT, blocks[0], data,
                        0},
            ControlStep{drive, Access::ReadWrite, IOCTL_SCSI_PASS_THROUGH_DIRECT, blocks[1], data,
                        0}};
        int runs = 0;
        bool landedMeanwhile = false;
        const auto meanwhile = [&] {
            ++runs;
            std::vector<std::uint8_t> now(65536);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            do {
                landedMeanwhile = m_.machine().readDisk({0, 3, 0}, kLba, now) && now == source;
            } while (lent && !landedMeanwhile && std::chrono::steady_clock::now() < until);
        };
        EXPECT_EQ(io->controlSequence(steps, meanwhile), 2u);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(landedMeanwhile, lent);
        std::vector<std::uint8_t> after(65536);
        ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, kLba, after));
        EXPECT_EQ(after, source);
    }
}

// A sequence is checked whole before its first step runs: one malformed step, and the daemon
// runs none of them and ends the connection.
TEST_F(Served, AMalformedControlSequenceRunsNoStep) {
    using namespace emu::wire;
    ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 9));
    std::vector<std::uint8_t> before(512), after(512);
    ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, 0, before));
    // A write of one sector with its data in the frame (taken by a lone transfer, refused in a
    // sequence), after a control that would run.
    const auto step = [](std::uint32_t code, std::uint8_t mode, std::span<const std::uint8_t> in,
                         std::uint32_t dataLength) {
        std::vector<std::uint8_t> s;
        const std::string path = "\\\\.\\PhysicalDrive1";
        putU8(s, 1);
        putU32(s, static_cast<std::uint32_t>(path.size()));
        s.insert(s.end(), path.begin(), path.end());
        putU32(s, code);
        putU32(s, static_cast<std::uint32_t>(in.size()));
        putU32(s, static_cast<std::uint32_t>(in.size()));
        putU32(s, dataLength);
        putU8(s, mode);
        s.insert(s.end(), in.begin(), in.end());
        s.resize(s.size() + dataLength, 0xEE);
        return s;
    };
    std::array<std::uint8_t, 80> write{};
    writeRecord(std::span(write), 0, vendorBlock(false, 0, 3, 0, 512));
    const std::vector<std::vector<std::uint8_t>> bodies{
        {0},                      // no step
        {kMaxSequence + 1},       // too many steps
        {1, 0xFF, 0xFF, 0, 0},    // a step beyond the frame
        {1, 3, 0, 0, 0, 1, 0, 0}, // a step cut short
    };
    std::vector<std::vector<std::uint8_t>> payloads(bodies);
    {
        std::vector<std::uint8_t> p{2};
        for (const auto& s : {step(IOCTL_SCSI_PASS_THROUGH_DIRECT, 0, write, 0),
                              step(IOCTL_SCSI_PASS_THROUGH_DIRECT, 1, write, 512)}) {
            putU32(p, static_cast<std::uint32_t>(s.size()));
            p.insert(p.end(), s.begin(), s.end());
        }
        payloads.push_back(p); // a step with its data in the frame
    }
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.size());
        const int fd = rawConnection();
        ASSERT_GE(fd, 0);
        FrameReader reader(fd);
        ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::ControlSequence), {payload}));
        std::uint8_t status = 0;
        std::span<std::uint8_t> reply;
        ASSERT_TRUE(reader.next(status, reply, [](std::uint8_t) { return kMaxFrame; }));
        EXPECT_EQ(status, static_cast<std::uint8_t>(Status::Malformed));
        EXPECT_FALSE(reader.next(status, reply, [](std::uint8_t) { return kMaxFrame; }))
            << "the daemon ended the connection";
        ::close(fd);
    }
    ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, 0, after));
    EXPECT_EQ(after, before);
}

TEST_F(Served, MalformedFramesCloseOnlyTheirConnection) {
    auto good = connect();
    const std::vector<std::vector<std::uint8_t>> frames{
        {0xFF, 0xFF, 0xFF, 0x7F, 3},             // oversized length
        {0, 0, 0, 0, 3},                         // zero length
        {2, 0, 0, 0, 99, 0},                     // unknown type
        {9, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8}, // truncated control
        {5, 0, 0, 0, 3, 1, 2},                   // frame ends early, then the peer closes
        {6, 0, 0, 0, 8, 1, 0xFF, 0xFF, 0, 0},    // a one-call transfer with a path too long
    };
    for (const auto& f : frames) {
        const int fd = rawConnection();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(emu::wire::writeAll(fd, f));
        ::shutdown(fd, SHUT_WR);
        std::uint8_t buf[64];
        ssize_t n = 0;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        }
        EXPECT_EQ(n, 0); // the daemon closed it
        ::close(fd);
    }
    std::array<char, 64> t{};
    EXPECT_TRUE(good->queryDosDevice("Scsi0:", t)); // the other client is unaffected
}

// A client that shares no memory region gets its transfers in the frames themselves; a region
// the daemon cannot trust is refused without ending the connection.
TEST_F(Served, TransfersWithoutASharedRegionTravelInline) {
    using namespace emu::wire;
    const int fd = rawConnection();
    ASSERT_GE(fd, 0);
    FrameReader reader(fd);
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    const auto any = [](std::uint8_t) {
        return kMaxFrame;
    };

    std::vector<std::uint8_t> size;
    putU32(size, kSharedBufferSize);
    ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::ShareBuffer), {size}));
    ASSERT_TRUE(reader.next(status, reply, any));
    EXPECT_EQ(status, static_cast<std::uint8_t>(Status::Failed)) << "no descriptor came with it";
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealed, kSharedBufferSize), 0);
    ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::ShareBuffer), {size}, unsealed));
    ::close(unsealed);
    ASSERT_TRUE(reader.next(status, reply, any));
    EXPECT_EQ(status, static_cast<std::uint8_t>(Status::Failed)) << "it could shrink under us";

    const std::string path = "\\\\.\\PhysicalDrive0";
    ASSERT_TRUE(
        sendFrame(fd, static_cast<std::uint8_t>(Type::Open),
                  {std::vector<std::uint8_t>{1},
                   std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size())}));
    ASSERT_TRUE(reader.next(status, reply, any));
    std::uint64_t handle = 0;
    ASSERT_TRUE(Reader(reply).u64(handle));
    const auto control = [&](bool read, std::span<const std::uint8_t> data) {
        std::array<std::uint8_t, 80> block{};
        writeRecord(std::span(block), 0, vendorBlock(read, 100, 1, 0, 1024));
        std::vector<std::uint8_t> fixed;
        putU64(fixed, handle);
        putU32(fixed, IOCTL_SCSI_PASS_THROUGH_DIRECT);
        putU32(fixed, 80);
        putU32(fixed, 80);
        putU32(fixed, 1024);
        putU8(fixed, static_cast<std::uint8_t>(read ? DataMode::None : DataMode::Inline));
        return sendFrame(fd, static_cast<std::uint8_t>(Type::Control), {fixed, block, data});
    };
    const std::vector<std::uint8_t> written(1024, 0x5A);
    ASSERT_TRUE(control(false, written));
    ASSERT_TRUE(reader.next(status, reply, any));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(control(true, {}));
    ASSERT_TRUE(reader.next(status, reply, any));
    EXPECT_EQ(status, 0);
    ASSERT_EQ(reply.size(), 4u + 80u + 1u + 1024u);
    EXPECT_EQ(reply[84], static_cast<std::uint8_t>(DataMode::Inline));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), reply.begin() + 85));

    // Asking for the shared region that was never accepted is malformed.
    std::vector<std::uint8_t> fixed;
    putU64(fixed, handle);
    putU32(fixed, IOCTL_SCSI_PASS_THROUGH_DIRECT);
    putU32(fixed, 80);
    putU32(fixed, 80);
    putU32(fixed, 1024);
    putU8(fixed, static_cast<std::uint8_t>(DataMode::SharedOut));
    std::array<std::uint8_t, 80> block{};
    ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::Control), {fixed, block}));
    ASSERT_TRUE(reader.next(status, reply, any));
    EXPECT_EQ(status, static_cast<std::uint8_t>(Status::Malformed));
    ::close(fd);
}

// The request channel in the shared region is the client's to scribble on: a request the
// daemon does not take there ends that connection only.
TEST_F(Served, AMalformedChannelRequestEndsOnlyItsConnection) {
    using namespace emu::wire;
    auto good = connect();
    const int fd = rawConnection();
    ASSERT_GE(fd, 0);
    FrameReader reader(fd);
    int memoryFd = -1;
    auto region = SharedBuffer::create(memoryFd);
    ASSERT_TRUE(region);
    std::vector<std::uint8_t> size;
    putU32(size, kSharedBufferSize);
    ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::ShareBuffer), {size}, memoryFd));
    ::close(memoryFd);
    std::uint8_t status = 0xEE;
    std::span<std::uint8_t> reply;
    ASSERT_TRUE(reader.next(status, reply, [](std::uint8_t) { return kMaxFrame; }));
    ASSERT_EQ(status, static_cast<std::uint8_t>(Status::Ok));

    Channel& ch = region->channel();
    ch.requestBytes[0] = static_cast<std::uint8_t>(Type::Command); // not taken on the channel
    ch.requestLength.store(0xFFFFFFFF);                            // nor a length like this
    ch.request.store(1);
    ASSERT_TRUE(sendFrame(fd, kDoorbell, {}));
    ASSERT_TRUE(pollFor([&] { return ch.reply.load() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(ch.replyBytes[0], static_cast<std::uint8_t>(Status::Malformed));
    std::uint8_t buf[16];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    EXPECT_LE(n, 0) << "the daemon closed (or reset) that connection";
    ::close(fd);
    std::array<char, 64> t{};
    EXPECT_TRUE(good->queryDosDevice("Scsi0:", t));
}

// Waits (without sleeping on a clock) until the server holds `n` client threads.
bool connectionsBecome(const emu::Server& server, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.connections() != n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(Served, AClosedConnectionsThreadIsJoinedWithoutWaitingForTheNextClient) {
    std::vector<std::unique_ptr<DeviceIo>> clients;
    for (int k = 0; k < 12; ++k)
        clients.push_back(connect());
    ASSERT_TRUE(connectionsBecome(server_, 12)) << server_.connections();
    clients.clear();
    EXPECT_TRUE(connectionsBecome(server_, 0)) << server_.connections();
}

TEST_F(Served, ClientsPastTheBoundAreToldWhyAndTheOthersGoOn) {
    server_.setMaxConnections(2);
    auto first = connect();
    auto second = connect();
    std::string error;
    EXPECT_EQ(connectMachine(m_.dir(), error), nullptr);
    EXPECT_NE(error.find("serves at most 2 connections"), std::string::npos) << error;
    std::array<char, 64> t{};
    EXPECT_TRUE(first->queryDosDevice("Scsi0:", t));
    EXPECT_TRUE(second->queryDosDevice("Scsi0:", t));
    // A raw client that sends nothing first reads the same reason.
    const int fd = rawConnection();
    ASSERT_GE(fd, 0);
    emu::wire::FrameReader reader(fd);
    std::uint8_t status = 0;
    std::span<std::uint8_t> payload;
    ASSERT_TRUE(reader.next(status, payload, [](std::uint8_t) { return emu::wire::kMaxFrame; }));
    const auto reason = emu::wire::refusalReason(status, payload);
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, error);
    ::close(fd);

    second.reset(); // room again once its thread is gone
    ASSERT_TRUE(connectionsBecome(server_, 1));
    auto third = connect();
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->queryDosDevice("Scsi0:", t));
}

// A daemon that went away: the request fails, the link says why, and it stays lost.
TEST(SocketConnection, AMachineThatClosedTheConnectionIsLostForGood) {
    EmulatedMachine m("r2-small");
    auto server = std::make_unique<emu::Server>(m.machine());
    std::string error;
    ASSERT_TRUE(server->listen(machineSocketPath(m.dir()), error)) << error;
    std::thread serving([&] { server->run(); });
    auto io = connectMachine(m.dir(), error);
    ASSERT_TRUE(io) << error;
    std::array<char, 64> t{};
    ASSERT_TRUE(io->queryDosDevice("Scsi0:", t));
    EXPECT_EQ(io->lostReason(), "");
    server->stop();
    serving.join();
    server.reset(); // its connections' threads are gone, and with them the connections
    EXPECT_FALSE(io->queryDosDevice("Scsi0:", t));
    EXPECT_EQ(io->lostReason(), "the machine closed the connection");
    EXPECT_EQ(io->open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    EXPECT_TRUE(io->lost());
}

TEST(SocketConnection, MissingDaemonGivesAClearError) {
    EmulatedMachine m("r2-small");
    std::string error;
    EXPECT_EQ(connectMachine(m.dir(), error), nullptr);
    EXPECT_NE(error.find("driver.sock"), std::string::npos);
}

// Another user's machine: the socket is there but may not be opened. The message must say so,
// not tell the user to start a machine that is running.
TEST(SocketConnection, ASocketRefusedForPermissionSaysSo) {
    EmulatedMachine m("r2-small");
    emu::Server server(m.machine()); // listening is enough: connect() checks the rights
    std::string error;
    ASSERT_TRUE(server.listen(machineSocketPath(m.dir()), error)) << error;
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Root may open anything: the attempt is then made as an unprivileged user.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        if (::geteuid() != 0)
            ::chmod(machineSocketPath(m.dir()).c_str(), 0);
        std::string why;
        const int fd = emu::wire::connectUnix(machineSocketPath(m.dir()).string(), why);
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], why.data(), why.size());
        ::_exit(fd < 0 ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string why;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        why.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the connection was not refused";
    EXPECT_NE(why.find("permission denied"), std::string::npos) << why;
    EXPECT_EQ(why.find("start it with"), std::string::npos) << why;
    // A program started from the desktop shows the same, without commands to start it.
    ScriptedMessageBox box;
    std::FILE* err = std::fopen("/dev/null", "w");
    reportUnreachableMachine(box, "Raid", m.dir(), why, err);
    std::fclose(err);
    ASSERT_EQ(box.count(), 1u);
    EXPECT_EQ(box.texts().front().find("Start it with"), std::string::npos) << box.texts().front();
    EXPECT_EQ(box.texts().front().rfind("Permission denied on ", 0), 0u) << box.texts().front();
}

TEST(SocketConnection, DefaultDirectoryFollowsTheEnvironment) {
    ::setenv("KOVRAID_MACHINE", "/tmp/some-machine", 1);
    EXPECT_EQ(defaultMachineDir(), "/tmp/some-machine");
    ::unsetenv("KOVRAID_MACHINE");
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(defaultMachineDir(), "/tmp/xdg/kovraid/machine");
    ::unsetenv("XDG_DATA_HOME");
}

// Claims over the socket: a second program's claim of a held disk is refused and names it, its
// write to the disk comes back refused, the holder's copy runs on its held handle (one sequence,
// the driver moving the chunk), and the claim ends with the holder's connection.
TEST_F(Served, AClaimHoldsItsDisksUntilItsConnectionEnds) {
    ASSERT_TRUE(m_.machine().fillDisk({0, 2, 0}, 31));
    ASSERT_TRUE(m_.machine().fillDisk({0, 3, 0}, 32));
    const char* const drive = "\\\\.\\PhysicalDrive1";
    auto holder = connect();
    auto other = connect();
    const ClaimedOpen held =
        holder->openClaim(drive, std::array{DiskPosition{2, 0}, DiskPosition{3, 0}});
    ASSERT_EQ(held.refusal, ClaimRefusal::None);
    const ClaimedOpen refused = other->openClaim(drive, std::array{DiskPosition{3, 0}});
    EXPECT_EQ(refused.refusal, ClaimRefusal::InUse);
    EXPECT_EQ(refused.busy, (DiskPosition{3, 0}));

    std::vector<std::uint8_t> data(512, 0x11), before(512), after(512);
    ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, 0, before));
    EXPECT_EQ(vendorTransfer(*other, drive, false, 0, 3, 0, data), kScsiReservationConflict);
    ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, 0, after));
    EXPECT_EQ(after, before);

    TransferBuffer slot = holder->lendTransferBuffer(65536);
    ASSERT_TRUE(slot);
    std::array<std::array<std::uint8_t, 80>, 2> blocks{};
    writeRecord(std::span(blocks[0]), 0, vendorBlock(true, 256, 2, 0, 65536));
    writeRecord(std::span(blocks[1]), 0, vendorBlock(false, 256, 3, 0, 65536));
    std::array<ControlStep, 2> steps{ControlStep{{},
                                                 Access::ReadWrite,
                                                 IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                                 blocks[0],
                                                 slot.bytes(),
                                                 0,
                                                 true,
                                                 held.handle},
                                     ControlStep{{},
                                                 Access::ReadWrite,
                                                 IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                                 blocks[1],
                                                 slot.bytes(),
                                                 0,
                                                 false,
                                                 held.handle}};
    std::fill(slot.bytes().begin(), slot.bytes().end(), 0xEE);
    EXPECT_EQ(holder->controlSequence(steps), 2u);
    std::vector<std::uint8_t> source(65536), target(65536);
    ASSERT_TRUE(m_.machine().readDisk({0, 2, 0}, 256, source));
    ASSERT_TRUE(m_.machine().readDisk({0, 3, 0}, 256, target));
    EXPECT_EQ(target, source);
    EXPECT_EQ(slot.bytes()[0], 0xEE) << "moved by the driver, not through the slot";

    slot.reset();
    holder.reset(); // the program ends: its connection, its session, its claims
    ASSERT_TRUE(connectionsBecome(server_, 1)) << server_.connections();
    EXPECT_EQ(other->openClaim(drive, std::array{DiskPosition{3, 0}}).refusal, ClaimRefusal::None);
}

// The claim frame through the socket itself (a client without a region), and one the daemon
// cannot take, which ends that connection only.
TEST_F(Served, AClaimFrameIsAnsweredOrEndsItsConnection) {
    using namespace emu::wire;
    const std::string path = "\\\\.\\PhysicalDrive1";
    const auto claimFrame = [&](std::uint8_t count) {
        std::vector<std::uint8_t> p{count};
        for (std::uint8_t i = 0; i < count; ++i)
            p.insert(p.end(), {static_cast<std::uint8_t>(i % 4), 0});
        p.insert(p.end(), path.begin(), path.end());
        return p;
    };
    const int fd = rawConnection();
    ASSERT_GE(fd, 0);
    FrameReader reader(fd);
    const auto any = [](std::uint8_t) {
        return kMaxFrame;
    };
    ASSERT_TRUE(sendFrame(fd, static_cast<std::uint8_t>(Type::OpenClaim), {claimFrame(2)}));
    std::uint8_t status = 0;
    std::span<std::uint8_t> reply;
    ASSERT_TRUE(reader.next(status, reply, any));
    ASSERT_EQ(status, static_cast<std::uint8_t>(Status::Ok));
    Reader answer(reply);
    std::uint8_t refusal = 0xFF, port = 0, subport = 0;
    std::uint64_t handle = kInvalidHandle;
    ASSERT_TRUE(answer.u8(refusal) && answer.u8(port) && answer.u8(subport) && answer.u64(handle));
    EXPECT_EQ(answer.remaining(), 0u);
    EXPECT_EQ(refusal, static_cast<std::uint8_t>(ClaimRefusal::None));
    EXPECT_NE(handle, kInvalidHandle);
    auto io = connect();
    EXPECT_EQ(io->openClaim(path, std::array{DiskPosition{1, 0}}).refusal, ClaimRefusal::InUse);

    const int bad = rawConnection();
    ASSERT_GE(bad, 0);
    FrameReader badReader(bad);
    ASSERT_TRUE(sendFrame(bad, static_cast<std::uint8_t>(Type::OpenClaim),
                          {claimFrame(kMaxClaimDisks + 1)}));
    ASSERT_TRUE(badReader.next(status, reply, any));
    EXPECT_EQ(status, static_cast<std::uint8_t>(Status::Malformed));
    EXPECT_FALSE(badReader.next(status, reply, any)) << "the daemon ended the connection";
    ::close(bad);
    ::close(fd);
    ASSERT_TRUE(connectionsBecome(server_, 1));
    EXPECT_EQ(io->openClaim(path, std::array{DiskPosition{1, 0}}).refusal, ClaimRefusal::None);
}

} // namespace
} // namespace kov::test
