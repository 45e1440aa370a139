#pragma once
// The monitor's changes to a member's configuration sector: each reads the sector, changes
// only its own fields and writes the 512 bytes back to the same place, through the claim the
// whole change holds (MonitorDriver::ClaimPositions). A sector that cannot be read in full is
// not written.
#include "swapwatch/AdapterTable.h"
#include "swapwatch/MonitorDriver.h"

#include <array>
#include <cstdint>
#include <string>

namespace kov::swapwatch {

// What a rewrite needs of one disk, taken from the AdapterTable when the action starts.
struct MemberDisk {
    std::string devicePath;
    int position = 0;
    std::uint32_t configLba = 0;
    std::array<char, 40> model{};
};

MemberDisk memberDisk(const AdapterRecord& adapter, int position);

// Delete: a RAID 1 member becomes a single disk; a RAID 0+1 member becomes a member of the RAID
// 0 of ports 1 and 3 or of ports 2 and 4 (the latter with creation time + 16 and the next set
// identifier). `created` is read once per delete action.
bool RewriteForDelete(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk,
                      std::uint8_t type, std::uint32_t created);
// Clear: the non-sync mark goes; name and own port are written again.
bool RewriteForClear(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& disk);
// After a pair was copied: the source loses its mark and the target receives the source's
// sector under its own name and port. Nothing is written when the source's sector cannot be
// read.
bool RewriteAfterCopy(MonitorDriver& driver, const DiskClaim& claim, const MemberDisk& source,
                      const MemberDisk& target);

} // namespace kov::swapwatch
