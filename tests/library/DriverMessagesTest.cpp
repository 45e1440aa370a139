// The bytes of the driver's control messages and their result conventions.
#include "library/DriverMessages.h"
#include "tests/support/RecordingDeviceIo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kov {
namespace {

using test::CallKind;
using test::ControlRequest;
using test::DeviceCall;
using test::RecordingDeviceIo;

// A fake that answers every miniport message by writing `reply` at offset 44.
struct Replier {
    std::vector<std::uint8_t> reply;
    // When false the call fails before anything is written, leaving both the output buffer and the
    // returned size alone.
    bool ok = true;
    bool operator()(const ControlRequest&, std::span<std::uint8_t> out, std::uint32_t& returned,
                    std::span<std::uint8_t>) const {
        if (!ok)
            return false;
        // The copy has no bounds check. In a 560-byte buffer 516 bytes remain after offset 44,
        // enough for the 512 of an identify reply.
        std::copy(reply.begin(), reply.end(), out.begin() + 44);
        returned = static_cast<std::uint32_t>(out.size());
        return true;
    }
};

class DriverMessages : public ::testing::Test {
protected:
    // Opens a new handle on every call. The message functions close the handle they are given, so
    // a handle cannot be shared between two of them.
    DeviceHandle openAdapter() { return io.open("\\\\.\\Scsi0:", Access::ReadWrite); }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // With no control recorded it returns an empty call, and the size check in expectEnvelope then
    // stops the byte checks.
    DeviceCall onlyControl() {
        const auto controls = io.controls();
        EXPECT_EQ(controls.size(), 1u);
        return controls.empty() ? DeviceCall{} : controls[0];
    }
    void expectClosed() { EXPECT_EQ(io.openHandleCount(), 0u); }

    RecordingDeviceIo io;
};

// Checks what all the miniport messages share: the 28-byte SRB_IO_CONTROL header with length,
// signature, timeout, code, return code and data length, where 28 + 532 is the 560-byte output
// size. Bytes 38, 40 and 41 are left to the caller because they carry the command and the
// position.
void expectEnvelope(const DeviceCall& call, std::uint32_t code) {
    ASSERT_GE(call.in.size(), 63u);
    EXPECT_EQ(call.code, IOCTL_SCSI_MINIPORT);
    EXPECT_EQ(call.outSize, 560u);
    EXPECT_EQ(loadLe32(&call.in[0]), 28u);
    EXPECT_EQ(std::string(call.in.begin() + 4, call.in.begin() + 12), "SCSIDISK");
    EXPECT_EQ(loadLe32(&call.in[12]), 10000u);
    EXPECT_EQ(loadLe32(&call.in[16]), code);
    EXPECT_EQ(loadLe32(&call.in[20]), 0u);
    EXPECT_EQ(loadLe32(&call.in[24]), 532u);
    for (std::size_t k = 28; k < 38; ++k)
        EXPECT_EQ(call.in[k], 0) << "byte " << k;
    EXPECT_EQ(call.in[39], 0);
    // The identify message is only 63 bytes long, so the end of the loop is limited by the real
    // size.
    for (std::size_t k = 42; k < std::min<std::size_t>(64, call.in.size()); ++k)
        EXPECT_EQ(call.in[k], 0) << "byte " << k;
}

TEST_F(DriverMessages, IdentifySends63BytesWithCommandAndPositionAndReadsReplyAt44) {
    IdentifyData data{};
    // Word 86 starts at byte 172, so byte 173 is its upper half, where 0x04 is bit 10 of the word.
    // Words 100 and 101 begin at byte 200.
    data[2 * 86 + 1] = 0x04; // word 86 bit 10: 48-bit count in words 100..101
    storeLe32(&data[200], 0x12345678);
    data[54] = 'B'; // word 27, low byte: second character
    data[55] = 'A'; // word 27, high byte: first character
    io.setControlHandler(Replier{std::vector<std::uint8_t>(data.begin(), data.end())});

    IdentifyReply reply;
    EXPECT_EQ(IdentifyDevice(io, openAdapter(), 1, 3, reply), kCtlSuccess);

    const DeviceCall call = onlyControl();
    expectEnvelope(call, CTL_IDENTIFY_DEVICE);
    EXPECT_EQ(call.in.size(), 63u);
    EXPECT_EQ(call.in[38], 0xEC);
    EXPECT_EQ(call.in[40], 1);
    EXPECT_EQ(call.in[41], 3);
    EXPECT_EQ(reply.data, data);
    EXPECT_EQ(reply.sectorCount, 0x12345678u);
    EXPECT_EQ(reply.model[0], 'A');
    EXPECT_EQ(reply.model[1], 'B');
    // 0x12345678 is 305419896 sectors. Times 512 and divided by 2^30 that is 145.635, rounded to
    // two decimals.
    EXPECT_STREQ(reply.capacityText.data(), "145.64 GB");
    expectClosed();
}

TEST_F(DriverMessages, QueryArraySendsItsRequestRecordAt64AndTakesTheReplyFrom44) {
    ArrayInfoRecord answer;
    answer.exists = 1;
    answer.type = 3;
    answer.capacity = 777u;
    std::vector<std::uint8_t> bytes(sizeof answer);
    writeRecord(std::span<std::uint8_t>(bytes), 0, answer);
    io.setControlHandler(Replier{bytes});

    ArrayInfoRecord record = arrayQueryRequest();
    EXPECT_EQ(QueryArray(io, openAdapter(), 5, record), kCtlSuccess);

    const DeviceCall call = onlyControl();
    expectEnvelope(call, CTL_QUERY_ARRAY);
    EXPECT_EQ(call.in.size(), 560u);
    EXPECT_EQ(call.in[38], 0);
    EXPECT_EQ(call.in[40], 5);
    EXPECT_EQ(call.in[41], 0);
    // The 84-byte request record fills bytes 64 to 147 and is all 0xFF except for its bytes 8 to
    // 11. The reply comes back at 44 instead, so request and answer use different offsets in the
    // same message.
    for (std::size_t k = 0; k < 84; ++k)
        EXPECT_EQ(call.in[64 + k], (k >= 8 && k < 12) ? 0 : 0xFF) << "record byte " << k;
    for (std::size_t k = 148; k < 560; ++k)
        ASSERT_EQ(call.in[k], 0) << "byte " << k;
    EXPECT_EQ(record.exists, 1);
    EXPECT_EQ(record.type, 3);
    EXPECT_EQ(std::uint32_t{record.capacity}, 777u);
    expectClosed();
}

TEST_F(DriverMessages, ControllerAndPortAndRefreshRequests) {
    // One reply serves all three messages, each reading it with its own layout. Bytes 4 to 7 are
    // 0, 0, 0x0A, 2, which read as a little-endian word give 0x020A0000.
    io.setControlHandler(Replier{{1, 0, 0, 0, 0, 0, 0x0A, 2, 3, 0, 0, 0, 9, 9}});

    ControllerInfoRecord info = controllerInfoRequest();
    EXPECT_TRUE(QueryControllerInfo(io, openAdapter(), info));
    EXPECT_EQ(std::uint32_t{info.words[1]}, 0x02'0A'00'00u);

    PortInfoRecord port = portQueryRequest();
    EXPECT_EQ(PortCommand(io, openAdapter(), 1, port), kCtlSuccess);
    EXPECT_EQ(port.subCommand, 1);
    EXPECT_EQ(port.ICCSlumberEnable, 0);
    EXPECT_EQ(port.pmExtra, 9);

    EXPECT_TRUE(RefreshDevice(io, openAdapter()));

    const auto controls = io.controls();
    ASSERT_EQ(controls.size(), 3u);
    expectEnvelope(controls[0], CTL_QUERY_CONTROLLER);
    for (std::size_t k = 64; k < 76; ++k)
        EXPECT_EQ(controls[0].in[k], 0xFF);
    EXPECT_EQ(controls[0].in[76], 0);

    expectEnvelope(controls[1], CTL_PORT_COMMAND);
    EXPECT_EQ(controls[1].in[40], 1);
    EXPECT_EQ(controls[1].in[64], PORT_QUERY);
    for (std::size_t k = 65; k < 78; ++k)
        EXPECT_EQ(controls[1].in[k], 0xFF);

    expectEnvelope(controls[2], CTL_REFRESH_DEVICE);
    EXPECT_EQ(controls[2].in.size(), 560u);
    // A refresh carries no record and no position, so everything after the envelope's fixed part
    // is zero.
    for (std::size_t k = 40; k < 560; ++k)
        ASSERT_EQ(controls[2].in[k], 0) << "byte " << k;
    expectClosed();
}

TEST_F(DriverMessages, AFailedControlClosesTheHandleAndLeavesTheCallersRecord) {
    io.setControlHandler(Replier{{}, false});

    ControllerInfoRecord info = controllerInfoRequest();
    EXPECT_FALSE(QueryControllerInfo(io, openAdapter(), info));
    // Still the request's own fill value: a failed call must not copy the output buffer over the
    // caller's record.
    EXPECT_EQ(std::uint32_t{info.words[1]}, 0xFFFFFFFFu);

    PortInfoRecord port = portQueryRequest();
    EXPECT_EQ(PortCommand(io, openAdapter(), 0, port), kCtlFailed);
    EXPECT_EQ(port.subCommand, PORT_QUERY);
    EXPECT_EQ(port.pmAttached, 0xFF);

    ArrayInfoRecord array = arrayQueryRequest();
    EXPECT_EQ(QueryArray(io, openAdapter(), 0, array), kCtlFailed);
    EXPECT_FALSE(RefreshDevice(io, openAdapter()));

    IdentifyReply reply;
    // Filled with letters first, so the zeros expected below prove that IdentifyDevice clears both
    // texts even when it fails, unlike the records above, which keep their contents.
    reply.model.fill('x');
    reply.capacityText.fill('y');
    EXPECT_EQ(IdentifyDevice(io, openAdapter(), 0, 0, reply), kCtlFailed);
    EXPECT_EQ(reply.model, (std::array<char, 40>{}));
    EXPECT_EQ(reply.capacityText, (std::array<char, 15>{}));
    expectClosed();
}

TEST_F(DriverMessages, AnInvalidHandleSendsNothingAndClosesNothing) {
    IdentifyReply reply;
    reply.model.fill('x');
    ArrayInfoRecord array;
    PortInfoRecord port;
    ControllerInfoRecord info;
    EXPECT_EQ(IdentifyDevice(io, kInvalidHandle, 0, 0, reply), kCtlInvalidHandle);
    // The text is cleared even though the handle is refused, so a caller never shows the model of
    // an earlier disk.
    EXPECT_EQ(reply.model, (std::array<char, 40>{}));
    EXPECT_EQ(QueryArray(io, kInvalidHandle, 0, array), kCtlInvalidHandle);
    EXPECT_EQ(PortCommand(io, kInvalidHandle, 0, port), kCtlInvalidHandle);
    EXPECT_FALSE(RefreshDevice(io, kInvalidHandle));
    EXPECT_FALSE(QueryControllerInfo(io, kInvalidHandle, info));
    // The whole call log is checked, not just the controls, so an attempt to close the invalid
    // handle would fail here as well.
    EXPECT_TRUE(io.calls().empty());
}

TEST_F(DriverMessages, ScsiAddressQueryUsesAnEightByteBlockAndLeavesTheDriveOpen) {
    io.setControlHandler([](const ControlRequest&, std::span<std::uint8_t> out,
                            std::uint32_t& returned, std::span<std::uint8_t>) {
        // In the Windows SCSI_ADDRESS block a four-byte length comes first and the port number
        // follows at byte 4. The request sends that length, 8, with the rest zero.
        out[4] = 3;
        returned = 8;
        return true;
    });
    const DeviceHandle drive = io.open("\\\\.\\PhysicalDrive2", Access::Read);
    ScsiAddress address;
    ASSERT_TRUE(GetScsiAddress(io, drive, address));
    EXPECT_EQ(address.portNumber, 3);
    const DeviceCall call = onlyControl();
    EXPECT_EQ(call.code, IOCTL_SCSI_GET_ADDRESS);
    EXPECT_EQ(call.in, (std::vector<std::uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(call.outSize, 8u);
    // The caller keeps this handle, in contrast to the miniport messages, which close theirs.
    EXPECT_EQ(io.openHandleCount(), 1u);
}

} // namespace
} // namespace kov
