#include "swapwatch/MonitorDriver.h"

#include "platform/driver/Endian.h"
#include "platform/driver/MonitorMessages.h"
#include "platform/driver/RaidConfigSector.h"
#include "platform/driver/ScsiIoctl.h"
#include "swapwatch/IdentifyInterpretation.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kov::swapwatch {
namespace {

// The handle of one message: the device opened for it and closed whatever happens, or the
// handle of a claim (opened on this device), which stays open.
class OneRequest {
public:
    OneRequest(DeviceIo& io, const std::string& path)
        : io_(io), handle_(io.open(path, Access::ReadWrite)), owned_(true) {}
    OneRequest(DeviceIo& io, const DiskClaim& claim)
        : io_(io), handle_(claim.io() == &io ? claim.handle() : kInvalidHandle), owned_(false) {}
    ~OneRequest() {
        if (owned_ && handle_ != kInvalidHandle)
            io_.close(handle_);
    }
    OneRequest(const OneRequest&) = delete;
    OneRequest& operator=(const OneRequest&) = delete;
    bool opened() const { return handle_ != kInvalidHandle; }
    DeviceHandle handle() const { return handle_; }

private:
    DeviceIo& io_;
    DeviceHandle handle_;
    bool owned_;
};

void writeHeader(std::span<std::uint8_t> buf, std::uint32_t timeout, std::uint32_t code,
                 std::uint32_t length) {
    SrbIoControl h;
    // The size of SRB_IO_CONTROL itself: five 32-bit fields and the eight-byte signature. The
    // length field counts only what follows the header.
    h.headerLength = 28u;
    h.signature = kSrbSignature;
    h.timeout = timeout;
    h.controlCode = code;
    h.returnCode = 0u;
    h.length = length;
    writeRecord(buf, 0, h);
}

// The pass-through request block shared by read, write and copy.
void writePassThrough(std::span<std::uint8_t> buf, std::uint32_t timeout, std::uint32_t length,
                      int position, std::uint8_t dataIn, std::uint32_t byteCount,
                      std::uint32_t lba) {
    writeHeader(buf, timeout, CTL_PASS_THROUGH, length);
    storeLe32(&buf[monmsg::kBufferSizeField], monmsg::kBufferSizeValue);
    buf[monmsg::kPassPosition] = static_cast<std::uint8_t>(position);
    buf[monmsg::kCdbLength] = 10;
    buf[monmsg::kDataIn] = dataIn;
    storeLe32(&buf[monmsg::kByteCount], byteCount);
    storeLe32(&buf[monmsg::kTimeOutValue], 10);
    // A copy takes the read opcode as well; only the dataIn value and the target position added by
    // CopyDiskSectors set it apart from a read.
    buf[monmsg::kOpcode] = dataIn == monmsg::kDataInWrite ? monmsg::kWrite10 : monmsg::kRead10;
    // The command block holds its address high byte first, unlike the little-endian fields around
    // it.
    storeBe32(&buf[monmsg::kLba], lba);
    buf[monmsg::kSectorCount] = static_cast<std::uint8_t>(byteCount / 512);
    storeLe32(&buf[monmsg::kTag], kConfigMagic);
}

// The monitor's sector read through `device`.
std::uint32_t readOn(DeviceIo& io, const OneRequest& device, int position,
                     std::span<std::uint8_t, 512> sector, std::uint32_t lba) {
    if (!device.opened())
        return kAdapterNotOpened;
    std::array<std::uint8_t, monmsg::kPassBufferSize> buf{};
    writePassThrough(buf, monmsg::kTimeout, monmsg::kReadLength, position, monmsg::kDataInRead, 512,
                     lba);
    std::uint32_t returned = 0;
    if (!io.control(device.handle(), IOCTL_SCSI_MINIPORT, buf, buf, returned) ||
        returned != monmsg::kReadReturned)
        return kSectorReadFailed;
    std::copy_n(buf.begin() + monmsg::kReadData, 512, sector.begin());
    return kSectorRead;
}

} // namespace

// Works on a handle the caller has already opened. On failure identify keeps its old content.
bool MonitorDriver::identifyOn(DeviceHandle handle, int position,
                               std::array<std::uint8_t, 512>& identify) {
    std::array<std::uint8_t, monmsg::kBufferSize> buf{};
    writeHeader(buf, monmsg::kTimeout, CTL_IDENTIFY_POSITION, monmsg::kLength);
    // 0xEC is the ATA IDENTIFY DEVICE command.
    buf[monmsg::kCommandRegister] = 0xEC;
    buf[monmsg::kPosition] = static_cast<std::uint8_t>(position);
    std::uint32_t returned = 0;
    // Only the first part of the buffer is sent, but all of it may receive the reply, which
    // overwrites the request.
    if (!io_.control(handle, IOCTL_SCSI_MINIPORT,
                     std::span<const std::uint8_t>(buf).first(monmsg::kIdentifyInputSize), buf,
                     returned))
        return false;
    std::copy_n(buf.begin() + monmsg::kIdentifyReply, 512, identify.begin());
    return true;
}

// The count, model and capacity text are derived from the fresh block, so reply is either filled
// as a whole or, on false, left as it was.
bool MonitorDriver::IdentifyPosition(const std::string& devicePath, int position,
                                     IdentifyReply& reply) {
    OneRequest device(io_, devicePath);
    if (!device.opened() || !identifyOn(device.handle(), position, reply.identify))
        return false;
    reply.sectors = identifySectorCount(reply.identify);
    reply.model = identifyModel(reply.identify);
    reply.capacityText = capacityText(reply.sectors);
    return true;
}

// False means only that the device could not be opened. A refused request still returns true, with
// byte 2 of statusWord set to 0 and the other bytes as passed in, so callers have to look at that
// byte.
bool MonitorDriver::QueryDeviceStatus(const std::string& devicePath, int position,
                                      std::array<std::uint8_t, 4>& statusWord) {
    OneRequest device(io_, devicePath);
    if (!device.opened())
        return false;
    std::array<std::uint8_t, monmsg::kBufferSize> buf{};
    writeHeader(buf, monmsg::kTimeout, CTL_DEVICE_STATUS, monmsg::kLength);
    buf[monmsg::kPosition] = static_cast<std::uint8_t>(position);
    // statusWord goes both ways: its present bytes are sent along and the reply replaces them.
    std::copy(statusWord.begin(), statusWord.end(), buf.begin() + monmsg::kStatusIn);
    std::uint32_t returned = 0;
    if (io_.control(device.handle(), IOCTL_SCSI_MINIPORT, buf, buf, returned))
        std::copy_n(buf.begin() + monmsg::kStatusOut, 4, statusWord.begin());
    else
        statusWord[2] = 0;
    return true;
}

DiskClaim MonitorDriver::ClaimPositions(const std::string& devicePath,
                                        std::span<const std::uint8_t> positions) {
    std::vector<DiskPosition> disks;
    for (std::uint8_t p : positions)
        if (p < 4)
            disks.push_back({p, 0});
    return DiskClaim::open(io_, devicePath, disks);
}

std::uint32_t MonitorDriver::ReadDiskSector(const std::string& devicePath, int position,
                                            std::span<std::uint8_t, 512> sector,
                                            std::uint32_t lba) {
    OneRequest device(io_, devicePath);
    return readOn(io_, device, position, sector, lba);
}

std::uint32_t MonitorDriver::ReadDiskSector(const DiskClaim& claim, int position,
                                            std::span<std::uint8_t, 512> sector,
                                            std::uint32_t lba) {
    OneRequest device(io_, claim);
    return readOn(io_, device, position, sector, lba);
}

std::uint32_t MonitorDriver::WriteDiskSector(const DiskClaim& claim, int position,
                                             std::span<const std::uint8_t> data,
                                             std::uint32_t lba) {
    if (data.empty() || data.size() > 512)
        return 0;
    OneRequest device(io_, claim);
    if (!device.opened())
        return 0;
    std::array<std::uint8_t, monmsg::kPassBufferSize> buf{};
    writePassThrough(buf, monmsg::kWriteTimeout, monmsg::kWriteLength, position,
                     monmsg::kDataInWrite, static_cast<std::uint32_t>(data.size()), lba);
    std::copy(data.begin(), data.end(), buf.begin() + monmsg::kWriteData);
    std::uint32_t returned = 0;
    if (!io_.control(device.handle(), IOCTL_SCSI_MINIPORT, buf, buf, returned) ||
        returned != monmsg::kWriteReturned)
        return 0;
    return 512;
}

bool MonitorDriver::CopyDiskSectors(const DiskClaim& claim, int source, int destination,
                                    std::uint32_t lba, std::uint32_t sectors) {
    if (sectors == 0 || sectors > kMaxCopySectors)
        return false;
    OneRequest device(io_, claim);
    if (!device.opened())
        return false;
    std::array<std::uint8_t, monmsg::kPassBufferSize> buf{};
    writePassThrough(buf, monmsg::kWriteTimeout, monmsg::kReadLength, source, monmsg::kDataInCopy,
                     sectors * 512, lba);
    buf[monmsg::kPassTarget] = static_cast<std::uint8_t>(destination);
    storeLe32(&buf[monmsg::kTimeOutValue], lba); // the destination LBA: always the same
    buf[monmsg::kSectorCount] = static_cast<std::uint8_t>(sectors);
    std::uint32_t returned = 0;
    return io_.control(device.handle(), IOCTL_SCSI_MINIPORT, buf, buf, returned) &&
           returned == monmsg::kCopyReturned;
}

// Ordinals start at 1 and count only ports whose target contains "KovRaid". With such ports at
// Scsi1 and Scsi3, ordinal 2 gives the path for Scsi3; an ordinal that is never reached gives an
// empty FoundAdapter.
FoundAdapter MonitorDriver::FindAdapterByOrdinal(int ordinal) {
    int count = 0;
    for (int n = 0; n <= 6; ++n) {
        const std::string name = "Scsi" + std::to_string(n) + ":";
        std::array<char, 64> target{};
        if (!io_.queryDosDevice(name, target))
            continue;
        // strnlen keeps the text within the array even if the target fills it without a
        // terminator.
        const std::string text(target.data(), strnlen(target.data(), target.size()));
        if (text.find("KovRaid") == std::string::npos || ++count != ordinal)
            continue;
        // The family digit is character 20, right after "\Device\Scsi\KovRaid", and counts only
        // when another character follows it. A target ending in KovRaid21 has family 2, one ending
        // in KovRaid1 has 21 characters and gets 0; other digits keep kFamilyNotFound.
        FoundAdapter found{"\\\\.\\" + name, text, kFamilyNotFound};
        if (text.size() <= 21)
            found.family = 0;
        else if (text[20] == '1')
            found.family = 1;
        else if (text[20] == '2')
            found.family = 2;
        return found;
    }
    return {};
}

} // namespace kov::swapwatch
