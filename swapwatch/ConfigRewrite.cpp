/*
 * Edits RAID configuration sectors in place: a sector is read into a RaidConfigSector, changed in
 * memory and written back under the caller's claim. The delete and clear rewrites work on one
 * disk, while the copy rewrite carries the source's sector over to the target. A failed read or a
 * short write comes back as false.
 */
#include "swapwatch/ConfigRewrite.h"

#include "platform/driver/Endian.h"
#include "platform/driver/RaidConfigSector.h"

#include <span>

namespace kov::swapwatch {
namespace {

bool readSector(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk,
                RaidConfigSector& sector) {
    std::array<std::uint8_t, 512> bytes{};
    if (driver.ReadDiskSector(claim, disk.position, bytes, disk.configLba) != kSectorRead)
        return false;
    sector = readRecord<RaidConfigSector>(bytes, 0);
    return true;
}

bool writeSector(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk,
                 const RaidConfigSector& sector) {
    std::array<std::uint8_t, 512> bytes{};
    writeRecord(std::span<std::uint8_t>(bytes), 0, sector);
    return driver.WriteDiskSector(claim, disk.position, bytes, disk.configLba) == 512;
}

std::uint8_t port(const MemberDisk& disk) {
    return static_cast<std::uint8_t>(disk.position + 1);
}

void nameAndPort(RaidConfigSector& s, const MemberDisk& disk) {
    s.name = disk.model;
    s.memberPort = port(disk);
    s.nonSync = 0;
}

} // namespace

MemberDisk memberDisk(const AdapterRecord& adapter, int position) {
    return {adapter.devicePath, position, adapter.configLba.at(position),
            adapter.devices.at(position).model};
}

bool RewriteForDelete(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk,
                      std::uint8_t type, std::uint32_t created) {
    RaidConfigSector s;
    if (!readSector(driver, claim, disk, s))
        return false;
    const std::uint8_t p = port(disk);
    if (type == kTypeRaid01) {
        // With created = 1000, ports 1 and 3 get 1000 and ports 2 and 4 get 1016, so the two
        // resulting sets differ in creation time.
        if (p == 1 || p == 3) {
            s.descriptor = 0x22130010u;
            s.created = created;
        } else {
            s.descriptor = 0x22240010u;
            s.created = created + 16;
            ++s.setId;
        }
    } else {
        // The port goes in from bit 20 up: port 2 gives 0x00200000 | 0x01000010 = 0x01200010.
        s.descriptor = std::uint32_t{p} << 20 | 0x01000010u;
        s.created = created;
    }
    s.reserved4 = 0u;
    s.magic = kConfigMagic;
    nameAndPort(s, disk);
    return writeSector(driver, claim, disk, s);
}

bool RewriteForClear(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk) {
    RaidConfigSector s;
    if (!readSector(driver, claim, disk, s))
        return false;
    nameAndPort(s, disk);
    return writeSector(driver, claim, disk, s);
}

bool RewriteAfterCopy(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& source,
                      const MemberDisk& target) {
    RaidConfigSector s;
    if (!readSector(driver, claim, source, s))
        return false;
    s.nonSync = 0;
    // Written before nameAndPort changes s, so the source keeps its own name and port.
    const bool sourceWritten = writeSector(driver, claim, source, s);
    nameAndPort(s, target);
    // The write stands before sourceWritten so that the target is attempted even when the source's
    // write failed; true needs both.
    return writeSector(driver, claim, target, s) && sourceWritten;
}

} // namespace kov::swapwatch
