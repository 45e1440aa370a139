/*
 * Builds the driver's fixed-size control buffers, sends them through DeviceIo and turns the
 * replies back into records. A request starts in composeControlMessage, gets its record from
 * messageWithRecord where the command carries one, and goes out through sendControl, which also
 * closes the handle. One buffer serves both directions, so a reply is read from it only after the
 * call has succeeded. GetScsiAddress stands apart: it has its own small block and leaves the
 * handle open.
 */
#include "library/DriverMessages.h"

#include "library/IdentifyDecoder.h"
#include "library/RecordText.h"

#include <algorithm>
#include <span>

namespace kov {

namespace {

// The envelope's size: a 4-byte length, the 8-byte signature and four more 4-byte fields, 4 + 8 +
// 16 = 28.
constexpr std::size_t kHeaderLength = 28;

// Sends the buffer as input and output of the miniport request and closes the handle.
bool sendControl(DeviceIo& io, DeviceHandle handle, ControlBuffer& buffer, std::size_t inputSize) {
    std::uint32_t returned = 0;
    const bool ok = io.control(handle, IOCTL_SCSI_MINIPORT,
                               std::span<const std::uint8_t>(buffer.data(), inputSize),
                               std::span<std::uint8_t>(buffer), returned);
    // Closed whether or not the request succeeded, so a caller must drop its copy of the handle
    // after the call and open the device again for the next message.
    io.close(handle);
    return ok;
}

// For the commands that carry a request record; they address a whole array, port or controller, so
// the subport byte is 0.
template <class Record>
ControlBuffer messageWithRecord(std::uint32_t code, std::uint8_t target, const Record& record) {
    ControlBuffer buffer = composeControlMessage(code, target, 0);
    writeRecord(std::span<std::uint8_t>(buffer), ctlmsg::kRequestRecord, record);
    return buffer;
}

// Filled as raw bytes and then read as a record, so that a field of any width comes out with all
// its bits set.
template <class Record> Record allFF() {
    std::array<std::uint8_t, sizeof(Record)> bytes;
    bytes.fill(0xFF);
    return readRecord<Record>(bytes, 0);
}

} // namespace

ControlBuffer composeControlMessage(std::uint32_t code, std::uint8_t target, std::uint8_t subport) {
    ControlBuffer buffer{};
    SrbIoControl header;
    header.headerLength = static_cast<std::uint32_t>(kHeaderLength);
    header.signature = kSrbSignature;
    header.timeout = ctlmsg::kTimeout;
    header.controlCode = code;
    header.returnCode = 0u;
    header.length = ctlmsg::kLength;
    writeRecord(std::span<std::uint8_t>(buffer), 0, header);
    // Only the identify command names an ATA command; for the others this byte stays 0 from the
    // initialisation above.
    if (code == CTL_IDENTIFY_DEVICE)
        buffer[ctlmsg::kCommandRegister] = ctlmsg::kAtaIdentify;
    // The meaning follows the code: a port for identify and port commands, an array index for an
    // array query, 0 where nothing is addressed.
    buffer[ctlmsg::kTarget] = target;
    buffer[ctlmsg::kSubport] = subport;
    return buffer;
}

ArrayInfoRecord arrayQueryRequest() {
    ArrayInfoRecord record = allFF<ArrayInfoRecord>();
    record.capacity = 0u; // bytes 8..11
    return record;
}

ControllerInfoRecord controllerInfoRequest() {
    return allFF<ControllerInfoRecord>();
}

PortInfoRecord portQueryRequest() {
    PortInfoRecord record = allFF<PortInfoRecord>();
    record.subCommand = PORT_QUERY;
    return record;
}

// After a failure only the two texts are reset; sectorCount, capacityOverflow and data still hold
// what the caller passed in, so check the result before using them.
int IdentifyDevice(DeviceIo& io, DeviceHandle handle, std::uint8_t port, std::uint8_t subport,
                   IdentifyReply& reply) {
    reply.model.fill('\0');
    reply.capacityText.fill('\0');
    if (handle == kInvalidHandle)
        return kCtlInvalidHandle;
    ControlBuffer buffer = composeControlMessage(CTL_IDENTIFY_DEVICE, port, subport);
    // Only the leading part of the buffer is input here, while the whole buffer is offered for
    // output, as the 512 bytes of identify data come back in it.
    if (!sendControl(io, handle, buffer, ctlmsg::kIdentifyInputSize))
        return kCtlFailed;
    IdentifyData data{};
    std::copy_n(buffer.begin() + ctlmsg::kReplyRecord, kIdentifyDataSize, data.begin());
    reply = identifyReplyOf(data);
    return kCtlSuccess;
}

// On failure the record still holds the request, mostly 0xFF when it came from arrayQueryRequest,
// and must not be taken for a reply.
int QueryArray(DeviceIo& io, DeviceHandle handle, std::uint8_t arrayIndex,
               ArrayInfoRecord& record) {
    if (handle == kInvalidHandle)
        return kCtlInvalidHandle;
    ControlBuffer buffer = messageWithRecord(CTL_QUERY_ARRAY, arrayIndex, record);
    if (!sendControl(io, handle, buffer, buffer.size()))
        return kCtlFailed;
    record = readRecord<ArrayInfoRecord>(buffer, ctlmsg::kReplyRecord);
    return kCtlSuccess;
}

// No reply record is read; the result is just whether the request went through.
bool RefreshDevice(DeviceIo& io, DeviceHandle handle) {
    if (handle == kInvalidHandle)
        return false;
    ControlBuffer buffer = composeControlMessage(CTL_REFRESH_DEVICE, 0, 0);
    return sendControl(io, handle, buffer, buffer.size());
}

bool QueryControllerInfo(DeviceIo& io, DeviceHandle handle, ControllerInfoRecord& record) {
    if (handle == kInvalidHandle)
        return false;
    ControlBuffer buffer = messageWithRecord(CTL_QUERY_CONTROLLER, 0, record);
    if (!sendControl(io, handle, buffer, buffer.size()))
        return false;
    record = readRecord<ControllerInfoRecord>(buffer, ctlmsg::kReplyRecord);
    return true;
}

int PortCommand(DeviceIo& io, DeviceHandle handle, std::uint8_t port, PortInfoRecord& record) {
    if (handle == kInvalidHandle)
        return kCtlInvalidHandle;
    ControlBuffer buffer = messageWithRecord(CTL_PORT_COMMAND, port, record);
    if (!sendControl(io, handle, buffer, buffer.size()))
        return kCtlFailed;
    record = readRecord<PortInfoRecord>(buffer, ctlmsg::kReplyRecord);
    return kCtlSuccess;
}

bool GetScsiAddress(DeviceIo& io, DeviceHandle handle, ScsiAddress& address) {
    if (handle == kInvalidHandle)
        return false;
    std::array<std::uint8_t, sizeof(ScsiAddress)> block{};
    ScsiAddress request;
    // The structure carries its own size, which has to be in the block before it is sent.
    request.length = static_cast<std::uint32_t>(sizeof(ScsiAddress));
    writeRecord(std::span<std::uint8_t>(block), 0, request);
    std::uint32_t returned = 0;
    if (!io.control(handle, IOCTL_SCSI_GET_ADDRESS, block, block, returned))
        return false;
    address = readRecord<ScsiAddress>(block, 0);
    return true;
}

} // namespace kov
