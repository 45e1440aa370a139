#include "library/SectorIo.h"

#include "library/ProgramRandom.h"
#include "platform/driver/KovMessages.h"
#include "platform/driver/ScsiIoctl.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kov {

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kMaxTransfer = 65536;
constexpr std::uint32_t kPassThroughTimeoutSeconds = 2;
constexpr std::uint8_t kSenseLength = 24;
constexpr std::uint32_t kSenseOffset = 48;

constexpr const char* kReadAllocFailure = "Can't allocate a data buffer for Read Sector function.";
constexpr const char* kWriteAllocFailure =
    "Can't allocate a data buffer for write sector function.";

// Accepts 1 to 128 whole sectors, 512 to 65536 bytes; zero and partial sectors are refused.
bool validByteCount(std::size_t bytes) {
    return bytes > 0 && bytes <= kMaxTransfer && bytes % kSectorSize == 0;
}

std::array<std::uint8_t, sizeof(ScsiPassThroughDirect)>
passThroughBlock(bool read, std::uint8_t port, std::uint8_t subport, std::uint32_t lba,
                 std::uint32_t bytes) {
    ScsiPassThroughDirect block;
    block.length = static_cast<std::uint16_t>(44);
    block.cdbLength = 12;
    block.senseInfoLength = kSenseLength;
    block.dataIn = read ? 1 : 0;
    block.dataTransferLength = bytes;
    block.timeOutValue = kPassThroughTimeoutSeconds;
    block.dataBuffer = 0u; // the buffer travels beside the block
    block.senseInfoOffset = kSenseOffset;
    block.cdb[vendorcdb::kOpcode] = read ? kVendorRead : kVendorWrite;
    block.cdb[vendorcdb::kFixed] = 2;
    // Big-endian: LBA 0x00012345 is stored as 00 01 23 45.
    storeBe32(block.cdb.data() + vendorcdb::kLba, lba);
    block.cdb[vendorcdb::kPort] = port;
    // Bits 8..15 of the count; a 65536-byte transfer carries 0 here.
    block.cdb[vendorcdb::kCountHigh] = static_cast<std::uint8_t>(bytes >> 8);
    // Nothing is lost, because sizes are multiples of 512: 1024 bytes is 0x0400, so high is 4 and
    // low is 0.
    block.cdb[vendorcdb::kCountLow] = 0;
    block.cdb[vendorcdb::kSubport] = subport;
    std::array<std::uint8_t, sizeof(ScsiPassThroughDirect)> bytesOut{};
    writeRecord(std::span<std::uint8_t>(bytesOut), 0, block);
    return bytesOut;
}

// Where a transfer goes: a path opened for it alone, or a claim's held handle.
struct Route {
    std::string_view path;
    DeviceHandle held = kInvalidHandle;
    bool valid() const { return held != kInvalidHandle || !path.empty(); }
};

// A claim's handle, when it was opened on the services' device.
Route routeOf(const PlatformServices& services, const DiskClaim& claim) {
    return {{}, claim.io() == &services.io ? claim.handle() : kInvalidHandle};
}

// One vendor transfer; `read` fills `readInto` on success, a write sends `writeFrom`. A
// caller's buffer that the device lent is handed to it as it is; any other passes through a
// transfer buffer of the allocator's.
bool transfer(const PlatformServices& services, Route route, std::uint8_t port,
              std::uint8_t subport, std::span<std::uint8_t> readInto,
              std::span<const std::uint8_t> writeFrom, std::uint32_t lba, bool read) {
    const std::size_t bytes = read ? readInto.size() : writeFrom.size();
    if (!validByteCount(bytes) || !route.valid())
        return false;
    const std::span<const std::uint8_t> caller = read ? readInto : writeFrom;
    const bool inPlace = services.io.holdsLentMemory(caller);
    auto block = passThroughBlock(read, port, subport, lba, static_cast<std::uint32_t>(bytes));
    std::uint32_t returned = 0;
    if (inPlace) {
        // Nothing to allocate or copy: the transfer (with the open and the close of a path)
        // goes as one call. Lent memory is the device's own, writable; a write only reads it.
        const std::span<std::uint8_t> data(const_cast<std::uint8_t*>(caller.data()), bytes);
        const bool sent = route.held != kInvalidHandle
                              ? services.io.control(route.held, IOCTL_SCSI_PASS_THROUGH_DIRECT,
                                                    block, block, returned, data)
                              : services.io.controlOnce(route.path, Access::ReadWrite,
                                                        IOCTL_SCSI_PASS_THROUGH_DIRECT, block,
                                                        block, returned, data);
        return sent && !passThroughRefused(IOCTL_SCSI_PASS_THROUGH_DIRECT, block);
    }
    const DeviceHandle handle =
        route.held != kInvalidHandle ? route.held : services.io.open(route.path, Access::ReadWrite);
    if (handle == kInvalidHandle)
        return false;
    const auto done = [&] {
        if (handle != route.held)
            services.io.close(handle);
    };
    TransferBuffer buffer = services.allocator.transferBuffer(services.io, bytes);
    if (!buffer) {
        MessageBoxRequest box;
        box.text = read ? kReadAllocFailure : kWriteAllocFailure;
        box.caption = kProgramCaption;
        box.buttons = MsgButtons::Ok;
        services.messageBox.show(box);
        done();
        return false;
    }
    // Not cleared: a write fills it whole, and a read's bytes reach the caller only when the
    // driver filled it.
    const std::span<std::uint8_t> data = buffer.bytes().first(bytes);
    if (!read)
        std::copy(writeFrom.begin(), writeFrom.end(), data.begin());
    const bool sent =
        services.io.control(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, block, returned, data);
    const bool ok = sent && !passThroughRefused(IOCTL_SCSI_PASS_THROUGH_DIRECT, block);
    if (ok && read)
        std::copy(data.begin(), data.end(), readInto.begin());
    done();
    return ok;
}

} // namespace

bool ReadSectors(const PlatformServices& services, std::string_view physicalDrivePath,
                 std::uint8_t port, std::uint8_t subport, std::span<std::uint8_t> destination,
                 std::uint32_t lba) {
    return transfer(services, {physicalDrivePath}, port, subport, destination, {}, lba, true);
}

bool ReadSectors(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                 std::uint8_t subport, std::span<std::uint8_t> destination, std::uint32_t lba) {
    return transfer(services, routeOf(services, claim), port, subport, destination, {}, lba, true);
}

bool WriteSectors(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                  std::uint8_t subport, std::span<const std::uint8_t> source, std::uint32_t lba) {
    return transfer(services, routeOf(services, claim), port, subport, {}, source, lba, false);
}

std::size_t TransferSectors(const PlatformServices& services, const DiskClaim& claim,
                            std::span<const SectorTransfer> transfers,
                            const std::function<void()>& meanwhile) {
    const bool oneCall =
        routeOf(services, claim).valid() && transfers.size() <= kMaxTransfersPerCall &&
        std::all_of(transfers.begin(), transfers.end(), [&](const SectorTransfer& t) {
            return validByteCount(t.bytes.size()) && services.io.holdsLentMemory(t.bytes);
        });
    if (!oneCall) {
        if (meanwhile)
            meanwhile();
        std::size_t done = 0;
        for (const SectorTransfer& t : transfers) {
            const bool ok = t.read
                                ? ReadSectors(services, claim, t.port, t.subport, t.bytes, t.lba)
                                : WriteSectors(services, claim, t.port, t.subport, t.bytes, t.lba);
            if (!ok)
                break;
            ++done;
        }
        return done;
    }
    std::array<std::array<std::uint8_t, sizeof(ScsiPassThroughDirect)>, kMaxTransfersPerCall>
        blocks;
    std::array<ControlStep, kMaxTransfersPerCall> steps;
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        const SectorTransfer& t = transfers[i];
        blocks[i] = passThroughBlock(t.read, t.port, t.subport, t.lba,
                                     static_cast<std::uint32_t>(t.bytes.size()));
        steps[i].held = claim.handle();
        steps[i].access = Access::ReadWrite;
        steps[i].code = IOCTL_SCSI_PASS_THROUGH_DIRECT;
        steps[i].block = blocks[i];
        steps[i].data = t.bytes;
        steps[i].scratch = t.scratch;
    }
    return services.io.controlSequence(std::span(steps).first(transfers.size()), meanwhile);
}

std::uint32_t diskSignatureFor(std::uint8_t port, std::uint8_t subport) {
    // Seeded right before each draw, so the signature depends on the position alone.
    ProgramRandom random;
    random.seed(std::uint32_t{port} * 0xABCDu);
    const std::uint16_t r1 = random.next();
    random.seed(std::uint32_t{subport} * 0x1234u);
    const std::uint16_t r2 = random.next();
    // Each draw has 15 bits, so bits 15 and 31 stay 0. Port 0 subport 0 draws 0x26 twice and gives
    // 0x00260026; port 1 subport 0 gives 0x0026312E.
    return std::uint32_t{r1} | (std::uint32_t{r2} << 16);
}

// Everything but the signature and the 55 AA end mark is zero, so the sector holds no boot code
// and no partitions.
std::array<std::uint8_t, 512> freshBootSector(std::uint8_t port, std::uint8_t subport) {
    std::array<std::uint8_t, 512> sector{};
    // Bytes 440 to 443 are the disk signature field of an MBR, low byte first: 0x0026312E becomes
    // 2E 31 26 00.
    storeLe32(sector.data() + 440, diskSignatureFor(port, subport));
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

bool stampBootSector(const PlatformServices& services, const DiskClaim& claim, std::uint8_t port,
                     std::uint8_t subport) {
    const auto sector = freshBootSector(port, subport);
    return WriteSectors(services, claim, port, subport, sector, 0);
}

} // namespace kov
