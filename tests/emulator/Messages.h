/*
 * Builds the binary requests the emulator tests send, and sends them through a DeviceIo. Control
 * messages start with a 28-byte header and carry their fields at fixed offsets behind it; the
 * monitor's pass-through is such a message with more fields filled in. Vendor transfers instead
 * use a pass-through block that describes the command, with the data in a separate buffer. The
 * builders do no I/O and check nothing, so a test can also build requests that a driver should
 * refuse. The senders report failure through their return value.
 */
#pragma once
// Requests built byte for byte as the programs send them.
#include "platform/DeviceIo.h"
#include "platform/driver/KovMessages.h"
#include "platform/driver/MonitorMessages.h"
#include "platform/driver/RaidConfigSector.h"

#include <cstring>
#include <string>
#include <vector>

namespace kov::test {

// The defaults give a well-formed message. `length` is what the header claims and `size` is what
// the buffer really holds; they are separate so that a test can make them disagree. `size` must
// still cover the header and the target and subport offsets, which are written unchecked.
inline std::vector<std::uint8_t> controlMessage(std::uint32_t code, std::uint8_t target = 0,
                                                std::uint8_t subport = 0,
                                                std::uint32_t timeout = ctlmsg::kTimeout,
                                                std::uint32_t length = ctlmsg::kLength,
                                                std::size_t size = ctlmsg::kBufferSize) {
    std::vector<std::uint8_t> b(size, 0);
    SrbIoControl h;
    h.headerLength = 28;
    h.signature = kSrbSignature;
    h.timeout = timeout;
    h.controlCode = code;
    h.length = length;
    writeRecord(std::span(b), 0, h);
    b[ctlmsg::kTarget] = target;
    b[ctlmsg::kSubport] = subport;
    return b;
}

// Sends a control message on a freshly opened adapter, as the library does.
inline bool sendControl(DeviceIo& io, int slot, std::vector<std::uint8_t>& buf, std::size_t inSize,
                        std::uint32_t& returned) {
    const DeviceHandle h = io.open("\\\\.\\Scsi" + std::to_string(slot) + ":", Access::ReadWrite);
    if (h == kInvalidHandle)
        return false;
    // Only the first `inSize` bytes are sent, but the answer may use the whole buffer and
    // overwrites the request. `inSize` must not exceed the buffer's size.
    const bool ok = io.control(h, IOCTL_SCSI_MINIPORT, std::span(buf).first(inSize), buf, returned);
    io.close(h);
    return ok;
}

inline ScsiPassThroughDirect vendorBlock(bool read, std::uint32_t lba, std::uint8_t port,
                                         std::uint8_t subport, std::uint32_t bytes) {
    ScsiPassThroughDirect s;
    s.length = 44;
    s.cdbLength = 12;
    s.senseInfoLength = 24;
    s.dataIn = read ? 1 : 0;
    s.dataTransferLength = bytes;
    s.timeOutValue = 2;
    // The 44-byte block is followed by sense data at the next multiple of 8; 48 + 24 = 72 bytes
    // fit the 80 that vendorTransferOn reserves.
    s.senseInfoOffset = 48;
    s.cdb[0] = read ? kVendorRead : kVendorWrite;
    s.cdb[1] = 2;
    storeBe32(&s.cdb[2], lba);
    s.cdb[6] = port;
    // Holds the length in units of 256 bytes: 512 gives 2. For 65536 the shift gives 256, which
    // the cast wraps to 0, so the full length stands only in dataTransferLength.
    s.cdb[7] = static_cast<std::uint8_t>(bytes >> 8);
    s.cdb[10] = subport;
    return s;
}

// The monitor's pass-through message of `kind` (read, write, copy) with its fixed fields; the
// caller fills in the position, counts, LBA and data.
inline std::vector<std::uint8_t> monitorPassThrough(std::uint8_t kind, std::uint32_t length,
                                                    std::uint32_t timeout) {
    auto b = controlMessage(CTL_PASS_THROUGH, 0, 0, timeout, length, monmsg::kPassBufferSize);
    // Offset 28 is the first byte behind the header.
    storeLe32(&b[28], 561);
    b[monmsg::kCdbLength] = 10;
    b[monmsg::kDataIn] = kind;
    storeLe32(&b[monmsg::kTag], kConfigMagic);
    return b;
}

// A vendor transfer through an open handle, or through a physical drive opened for it. Returns
// the SCSI status, or -1 when the request itself failed.
inline int vendorTransferOn(DeviceIo& io, DeviceHandle h, bool read, std::uint32_t lba,
                            std::uint8_t port, std::uint8_t subport, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 80> block{};
    writeRecord(std::span(block), 0,
                vendorBlock(read, lba, port, subport, static_cast<std::uint32_t>(data.size())));
    std::uint32_t returned = 0;
    const bool ok = io.control(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, block, returned, data);
    // The same block serves as input and answer, so after the call byte 2 holds the SCSI status
    // the driver wrote.
    return ok ? block[2] : -1;
}
inline int vendorTransfer(DeviceIo& io, const std::string& drive, bool read, std::uint32_t lba,
                          std::uint8_t port, std::uint8_t subport, std::span<std::uint8_t> data) {
    const DeviceHandle h = io.open(drive, Access::ReadWrite);
    if (h == kInvalidHandle)
        return -1;
    const int status = vendorTransferOn(io, h, read, lba, port, subport, data);
    io.close(h);
    return status;
}

// A configuration sector as the creation page writes it.
inline RaidConfigSector configSector(std::uint8_t type, std::vector<int> ports, int memberPort,
                                     std::uint32_t blockSize, std::uint8_t setId,
                                     std::uint32_t capacity = 0, std::uint32_t created = 1000) {
    RaidConfigSector s;
    // The top four bits hold the type, the next four the number of ports. Each port follows as a
    // four-bit digit, stored plus one so that port 0 differs from an unused digit. Type 1 with
    // ports 2 and 3 gives 0x12000000 + 0x300000 + 0x40000, and with the final 0x10 the descriptor
    // is 0x12340010.
    std::uint32_t d = ((std::uint32_t{type} << 4) | static_cast<std::uint32_t>(ports.size() & 0xF))
                      << 24;
    for (std::size_t i = 0; i < ports.size(); ++i)
        d += ((static_cast<std::uint32_t>(ports[i]) + 1) & 0xF) << (4 * (5 - i));
    s.descriptor = d + 0x10;
    s.magic = kConfigMagic;
    s.blockSize = blockSize;
    s.created = created;
    // Only the low four bits of the id reach the name: 0x12 gives "KovRAID_SET2". The text is
    // copied without a terminator.
    const std::string name = "KovRAID_SET" + std::to_string(setId & 0xF);
    std::memcpy(s.name.data(), name.data(), name.size());
    s.memberPort = static_cast<std::uint8_t>(memberPort + 1);
    s.magic2 = kConfigMagic2;
    s.setId = setId;
    s.capacity = capacity;
    return s;
}

} // namespace kov::test
