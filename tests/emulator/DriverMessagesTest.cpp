/*
 * Sends hand-built driver requests to an emulated adapter and checks the replies byte by byte.
 * Typically a helper builds a buffer, the test sets single bytes in it, and sendControl delivers
 * it with a stated input size. The reply comes back in the same buffer, so a test builds a fresh
 * message before asking again. Tests build their own EmulatedMachine and share no state. Inside a
 * test the order counts, since later steps often check what earlier ones wrote, pulled or changed.
 */
#include "emulator/Identify.h"
#include "tests/emulator/Messages.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kov::test {
namespace {

TEST(DriverDiscovery, DeviceNamesGiveAdapterTargets) {
    EmulatedMachine m("mixed");
    std::array<char, 64> t{};
    ASSERT_TRUE(m.io().queryDosDevice("Scsi2:", t));
    EXPECT_STREQ(t.data(), "\\Device\\Scsi\\KovRaid41");
    ASSERT_TRUE(m.io().queryDosDevice("Scsi3:", t));
    EXPECT_STREQ(t.data(), "\\Device\\Scsi\\KovRaid22");
    ASSERT_TRUE(m.io().queryDosDevice("Scsi1:", t));
    EXPECT_STREQ(t.data(), "\\Device\\Scsi\\KovRaid11");
    // The successful lookups left text in the buffer. Refilling it with a known character makes a
    // failing lookup that still writes its output show up.
    t.fill('x');
    EXPECT_FALSE(m.io().queryDosDevice("Scsi5:", t));
    EXPECT_EQ(t[0], 'x'); // left as it was
    EXPECT_FALSE(m.io().queryDosDevice("Scsi7:", t));
}

TEST(DriverDiscovery, PhysicalDrivesAnswerTheirAdapterSlot) {
    EmulatedMachine m("mixed");
    // Drive 0 belongs to the adapter in slot 0; the R4 in slot 2 has three disks, the R2 in
    // slot 3 four, then the adapter in slot 4 one.
    const std::vector<int> expected{0, 2, 2, 2, 3, 3, 3, 3, 4};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const DeviceHandle h =
            m.io().open("\\\\.\\PhysicalDrive" + std::to_string(k), Access::Read);
        ASSERT_NE(h, kInvalidHandle) << k;
        // SCSI_ADDRESS is eight bytes: a 32-bit length, preset here to 8, then port number, path,
        // target and LUN. Byte 4 is therefore the port number, which is compared with the
        // adapter's slot.
        std::array<std::uint8_t, 8> addr{8, 0, 0, 0, 0, 0, 0, 0};
        std::uint32_t returned = 0;
        ASSERT_TRUE(m.io().control(h, IOCTL_SCSI_GET_ADDRESS, addr, addr, returned));
        EXPECT_EQ(returned, 8u);
        EXPECT_EQ(addr[4], expected[k]) << k;
        m.io().close(h);
    }
    // The nine disks take the numbers 0 to 8, so 9 is the first number with no drive behind it.
    EXPECT_EQ(m.io().open("\\\\.\\PhysicalDrive9", Access::Read), kInvalidHandle);
}

TEST(DriverMessages, QueryControllerRepliesAtOffset44) {
    EmulatedMachine m("r2-small");
    auto buf = controlMessage(CTL_QUERY_CONTROLLER);
    std::fill(buf.begin() + 64, buf.begin() + 76, 0xFF);
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(m.io(), 0, buf, 560, returned));
    // The value is read little-endian, so the bytes at 48 to 51 are 00 00 0A 02.
    EXPECT_EQ(loadLe32(&buf[48]), 0x020A0000u);
    EXPECT_EQ(loadLe32(&buf[44]), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[4]), 8), "SCSIDISK"); // header kept
}

TEST(DriverMessages, IdentifyTakesSixtyThreeInputBytes) {
    EmulatedMachine m("r2-small");
    auto buf = controlMessage(CTL_IDENTIFY_DEVICE, 2, 0);
    buf[ctlmsg::kCommandRegister] = ctlmsg::kAtaIdentify;
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(m.io(), 0, buf, 63, returned));
    // The reply is longer than the 63 bytes sent: 44 bytes before the data plus 512 bytes of
    // IDENTIFY data make 556. The buffer must be large enough for the reply, whatever input size
    // is passed.
    EXPECT_EQ(returned, 556u);
    emu::IdentifyData id{};
    std::copy(buf.begin() + 44, buf.begin() + 556, id.begin());
    EXPECT_EQ(emu::identifySectorCount(id), 6000u);
    // The last byte of IDENTIFY data is a checksum chosen so that all 512 bytes add up to 0 modulo
    // 256. Changing any field without redoing that byte breaks this sum.
    unsigned sum = 0;
    for (auto b : id)
        sum += b;
    EXPECT_EQ(sum % 256, 0u);
    // The full 560 bytes is a wrong size for this code.
    buf = controlMessage(CTL_IDENTIFY_DEVICE, 2, 0);
    buf[ctlmsg::kCommandRegister] = ctlmsg::kAtaIdentify;
    EXPECT_FALSE(sendControl(m.io(), 0, buf, 560, returned));
    // An empty position does not answer.
    EmulatedMachine r4("r4-small");
    // Port 0 of r4-small has a port multiplier with four subports, so 3 is a valid subport number.
    // The request fails because no disk sits there, not because the address is out of range.
    buf = controlMessage(CTL_IDENTIFY_DEVICE, 0, 3);
    buf[ctlmsg::kCommandRegister] = ctlmsg::kAtaIdentify;
    EXPECT_FALSE(sendControl(r4.io(), 0, buf, 63, returned));
}

TEST(DriverMessages, MalformedRequestsFail) {
    EmulatedMachine m("r2-small");
    // The spoil function changes the finished message in place. inSize is passed separately from
    // the buffer, so the short-input case sends a well-formed message and only announces fewer
    // bytes, 100 instead of 560.
    struct Case {
        const char* what;
        std::uint32_t code;
        std::size_t inSize;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    const std::vector<Case> cases{
        {"short input", CTL_QUERY_ARRAY, 100,
         [](auto&) {
         }},
        {"bad signature", CTL_QUERY_ARRAY, 560,
         [](auto& b) {
             b[4] = 'X';
         }},
        {"bad header length", CTL_QUERY_ARRAY, 560,
         [](auto& b) {
             b[0] = 27;
         }},
        {"bad length", CTL_QUERY_CONTROLLER, 560,
         [](auto& b) {
             b[24] = 0;
         }},
        {"unknown code", 0x1B0599, 560,
         [](auto&) {
         }},
        {"unknown port sub-command", CTL_PORT_COMMAND, 560,
         [](auto& b) {
             b[64] = 7;
         }},
        {"port out of range", CTL_PORT_COMMAND, 560,
         [](auto& b) {
             // Byte 40 carries the port. Ports count from 0 and this machine's tests use 0 to 3,
             // so 4 is the next number up.
             b[40] = 4, b[64] = 2;
         }},
        {"identify without 0xEC", CTL_IDENTIFY_DEVICE, 63,
         [](auto&) {
         }},
    };
    for (const Case& c : cases) {
        auto buf = controlMessage(c.code);
        c.spoil(buf);
        std::uint32_t returned = 0;
        EXPECT_FALSE(sendControl(m.io(), 0, buf, c.inSize, returned)) << c.what;
    }
}

TEST(DriverMessages, PortQueryAndApply) {
    EmulatedMachine m("r4-small");
    // The request record starts at 64 and the reply record at 44. The bytes after the sub-command
    // go in as 0xFF, so values read back from 44 cannot be mistaken for zeros left in the request.
    auto query = [&](int port) {
        auto buf = controlMessage(CTL_PORT_COMMAND, static_cast<std::uint8_t>(port));
        buf[64] = PORT_QUERY;
        std::fill(buf.begin() + 65, buf.begin() + 78, 0xFF);
        std::uint32_t returned = 0;
        EXPECT_TRUE(sendControl(m.io(), 0, buf, 560, returned));
        return readRecord<PortInfoRecord>(buf, 44);
    };
    const PortInfoRecord pm = query(0);
    EXPECT_EQ(pm.pmAttached, 1);
    EXPECT_EQ(pm.subportCount, 4);
    const PortInfoRecord plain = query(1);
    EXPECT_EQ(plain.pmAttached, 0);
    EXPECT_EQ(plain.NCQEnable, 1);

    auto apply = controlMessage(CTL_PORT_COMMAND, 1);
    PortInfoRecord req;
    req.subportCount = req.pmAttached = req.ncqSupported = req.pmSupported = req.pmExtra = 0xFF;
    req.subCommand = PORT_APPLY;
    // NCQ was reported as 1 just before, so 0 is a visible change. The two timers get different
    // values, 7 and 9, so that mixing them up would fail the checks below.
    req.NCQEnable = 0;
    req.PartialEnable = 1;
    req.ICCPartialTimer = 7;
    req.SlumberEnable = 1;
    req.ICCSlumberEnable = 0;
    req.ICCPartialEnable = 0;
    req.ICCSlumberTimer = 9;
    // Without reenumeration the adapter stays open, and the query that follows can be sent at
    // once. The next test covers the other value.
    req.reenumerate = 0;
    writeRecord(std::span(apply), 64, req);
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(m.io(), 0, apply, 560, returned));
    // A separate query shows that the port kept the settings, which the success of the apply call
    // alone would not prove.
    const PortInfoRecord after = query(1);
    EXPECT_EQ(after.NCQEnable, 0);
    EXPECT_EQ(after.PartialEnable, 1);
    EXPECT_EQ(after.ICCPartialTimer, 7);
    EXPECT_EQ(after.ICCSlumberTimer, 9);
}

TEST(DriverMessages, ReenumerationClosesTheAdapterUntilDone) {
    EmulatedMachine m("r4-small");
    // With manual refresh the reenumeration stays pending until completeRefreshes is called, which
    // gives the test a moment in which to see the adapter closed.
    m.useManualRefresh();
    ASSERT_TRUE(m.machine().plug({0, 0, 2}).ok == false); // present already
    ASSERT_TRUE(m.machine().unplug({0, 0, 2}, false));
    ASSERT_TRUE(m.machine().makeUnstable({0, 0, 2}));
    auto apply = controlMessage(CTL_PORT_COMMAND, 0);
    PortInfoRecord req;
    req.subCommand = PORT_APPLY;
    req.NCQEnable = 1;
    req.reenumerate = 1;
    writeRecord(std::span(apply), 64, req);
    std::uint32_t returned = 0;
    // Success here means only that the request was taken. The reenumeration is still outstanding,
    // so the open that follows must fail.
    ASSERT_TRUE(sendControl(m.io(), 0, apply, 560, returned));
    EXPECT_EQ(m.io().open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    m.completeRefreshes();
    auto id = controlMessage(CTL_IDENTIFY_DEVICE, 0, 2);
    id[ctlmsg::kCommandRegister] = ctlmsg::kAtaIdentify;
    EXPECT_TRUE(sendControl(m.io(), 0, id, 63, returned)); // stable again
}

TEST(VendorPassThrough, ByteCountFieldsAndAnyDriveReachesTheNamedDisk) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.machine().fillDisk({0, 3, 0}, 42));
    // Byte 7 of the command counts units of 256 bytes. 512 bytes give 2, while 65536 give 256,
    // which does not fit in a byte and leaves 0. The largest transfer therefore looks like an
    // empty one, and must still move all its data.
    std::vector<std::uint8_t> data(65536);
    // A 65536-byte transfer carries 0 in byte 7; sent through drive 0 it reads port 3.
    EXPECT_EQ(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive0", true, 100, 3, 0, data), 0);
    std::vector<std::uint8_t> expected(65536);
    // readDisk takes the sectors from the machine directly, past the pass-through path, so it is
    // an independent source for the comparison.
    ASSERT_TRUE(m.machine().readDisk({0, 3, 0}, 100, expected));
    EXPECT_EQ(data, expected);
    // A 512-byte write carries 2 in byte 7.
    EXPECT_EQ(vendorBlock(false, 0, 0, 0, 512).cdb[7], 2);
    std::vector<std::uint8_t> sector(512, 0xAB);
    // The command is opened on drive 2 but names port 1, and the port in the command decides where
    // the data lands.
    EXPECT_EQ(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive2", false, 7, 1, 0, sector), 0);
    std::vector<std::uint8_t> back(512);
    ASSERT_TRUE(m.machine().readDisk({0, 1, 0}, 7, back));
    EXPECT_EQ(back, sector);
}

// Failures come in two kinds. The first three requests are carried out and end with SCSI status 2,
// CHECK CONDITION. The last one is malformed, so control itself returns false and there is no
// status to read.
TEST(VendorPassThrough, FailuresGiveANonZeroScsiStatus) {
    EmulatedMachine m("r2-small");
    std::vector<std::uint8_t> data(512);
    EXPECT_EQ(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive0", true, 4000, 0, 0, data), 2)
        << "beyond the disk's end";
    EXPECT_EQ(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive0", true, 0, 0, 1, data), 2)
        << "no port multiplier";
    ASSERT_TRUE(m.machine().unplug({0, 2, 0}, true));
    EXPECT_EQ(vendorTransfer(m.io(), "\\\\.\\PhysicalDrive0", true, 0, 2, 0, data), 2)
        << "pulled disk";
    // A block whose byte-count bytes disagree with DataTransferLength is refused outright.
    const DeviceHandle h = m.io().open("\\\\.\\PhysicalDrive0", Access::ReadWrite);
    auto block = vendorBlock(true, 0, 0, 0, 512);
    // A length of 512 needs 2 here. 4 would mean 1024 bytes, while DataTransferLength still says
    // 512.
    block.cdb[7] = 4;
    std::array<std::uint8_t, 80> raw{};
    writeRecord(std::span(raw), 0, block);
    std::uint32_t returned = 0;
    EXPECT_FALSE(m.io().control(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, raw, raw, returned, data));
    m.io().close(h);
}

TEST(MonitorMessages, IdentifyStatusReadWriteCopy) {
    EmulatedMachine m("r2-small");
    auto& io = m.io();
    std::uint32_t returned = 0;
    auto id = controlMessage(CTL_IDENTIFY_POSITION, 1, 0, monmsg::kTimeout, monmsg::kLength);
    id[monmsg::kCommandRegister] = 0xEC;
    ASSERT_TRUE(sendControl(io, 0, id, 63, returned));
    // Reading word 60 alone is enough because 5000 fits in 16 bits.
    EXPECT_EQ(loadLe16(&id[44 + 120]), 5000u); // words 60-61

    auto st = controlMessage(CTL_DEVICE_STATUS, 1, 0, monmsg::kTimeout, monmsg::kLength);
    st[64] = 2;
    ASSERT_TRUE(sendControl(io, 0, st, 560, returned));
    // The status word starts at offset 44, so its byte 3 is at 47.
    EXPECT_EQ(st[47], 0); // usable

    const auto pass = monitorPassThrough;
    auto w = pass(monmsg::kDataInWrite, monmsg::kWriteLength, 1000);
    w[monmsg::kPassPosition] = 2;
    storeLe32(&w[76], 512);
    storeLe32(&w[80], 10);
    // 0x2A is SCSI WRITE(10), whose block address is big-endian, unlike the little-endian fields
    // before it. The 512 data bytes follow at 112, which gives the input size of 624.
    w[monmsg::kOpcode] = 0x2A;
    storeBe32(&w[94], 33);
    w[100] = 1;
    std::fill(w.begin() + 112, w.begin() + 624, 0x5A);
    ASSERT_TRUE(sendControl(io, 0, w, 624, returned));
    EXPECT_EQ(returned, 512u);

    auto c = pass(monmsg::kDataInCopy, monmsg::kReadLength, 1000);
    c[monmsg::kPassPosition] = 2;
    c[monmsg::kPassTarget] = 3;
    storeLe32(&c[76], 128 * 512);
    storeLe32(&c[80], 33);
    c[monmsg::kOpcode] = 0x28;
    storeBe32(&c[94], 33);
    // The copy takes 128 sectors starting at 33, so the sector just written is the first of them.
    // The returned count is 512 all the same, not the 65536 bytes copied.
    c[100] = 128;
    ASSERT_TRUE(sendControl(io, 0, c, 624, returned));
    EXPECT_EQ(returned, 512u);

    auto r = pass(monmsg::kDataInRead, monmsg::kReadLength, 10);
    r[monmsg::kPassPosition] = 3;
    storeLe32(&r[76], 512);
    storeLe32(&r[80], 10);
    r[monmsg::kOpcode] = 0x28;
    storeBe32(&r[94], 33);
    r[100] = 1;
    ASSERT_TRUE(sendControl(io, 0, r, 624, returned));
    // Read data starts at 68, and 68 + 512 = 580. The checks on bytes 68 and 579 thus cover the
    // first and last byte of the sector, which reached position 3 only through the copy.
    EXPECT_EQ(returned, 580u);
    EXPECT_EQ(r[68], 0x5A);
    EXPECT_EQ(r[579], 0x5A);

    // An unstable device still identifies, but its status word byte 3 is not 0.
    ASSERT_TRUE(m.machine().unplug({0, 1, 0}, false));
    ASSERT_TRUE(m.machine().makeUnstable({0, 1, 0}));
    st = controlMessage(CTL_DEVICE_STATUS, 1, 0, monmsg::kTimeout, monmsg::kLength);
    st[64] = 2;
    ASSERT_TRUE(sendControl(io, 0, st, 560, returned));
    EXPECT_NE(st[47], 0);
}

TEST(RealIdentify, SectorCountAndTypeComeFromTheFile) {
    const char* root = std::getenv("KOV_TESTDATA");
    // Building a path from a null pointer is undefined, so an unset variable becomes an empty
    // string here and the test is skipped below.
    const std::filesystem::path file =
        std::filesystem::path(root ? root : "") / "identify" / "ST9160821AS--3.CLH.bin";
    if (!root || !std::filesystem::exists(file))
        GTEST_SKIP() << "no IDENTIFY test data";
    // The description gives no sector count, so the size and model checked below can come only
    // from the IDENTIFY file.
    EmulatedMachine m("{\"controllers\":[{\"slot\":0,\"family\":2,\"ports\":[{\"disk\":{"
                      "\"image\":\"d.img\",\"identify\":\"" +
                      file.string() + "\"}}]}]}");
    ASSERT_TRUE(m.ok());
    const auto st = m.machine().status();
    ASSERT_EQ(st.controllers[0].disks.size(), 1u);
    EXPECT_GT(st.controllers[0].disks[0].sectors, 300000000u);
    EXPECT_EQ(st.controllers[0].disks[0].model, "ST9160821AS");
    auto buf = controlMessage(CTL_IDENTIFY_DEVICE, 0, 0);
    buf[ctlmsg::kCommandRegister] = 0xEC;
    std::uint32_t returned = 0;
    ASSERT_TRUE(sendControl(m.io(), 0, buf, 63, returned));
    std::ifstream in(file, std::ios::binary);
    std::vector<char> raw(512);
    in.read(raw.data(), 512);
    // The reply must match the file byte for byte, so the adapter may not rebuild or correct the
    // data on its way out.
    EXPECT_EQ(std::memcmp(raw.data(), &buf[44], 512), 0);
}

} // namespace
} // namespace kov::test
