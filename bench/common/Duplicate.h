#pragma once
// The mirror duplicate of disk 0 onto disk 1 of a served four-disk machine whose disk 0 is
// filled, timed from START to the end of the dialog, and dd copying as much between the same
// image files.
#include "library/RaidInventory.h"
#include "raid/pages/CreateRequest.h"
#include "raid/pages/EventLoop.h"

#include <cstdint>
#include <string>

namespace kov::bench {

struct DuplicateFigures {
    std::uint32_t sectors = 0; // copied
    double ours = -1;          // seconds; -1 when the copy did not succeed
    double dd = -1;
    double longestGapMs = -1; // the window thread's, when probed
};

// The create page's request for an array of `type` and `blockSize` over disk 0 (the source)
// and disk 1 (ports 0 and 1) of a fourDiskMachine; false with `error` set when the disks do
// not fit.
bool twoDiskRequest(RaidInventory& inventory, std::uint8_t type, std::uint32_t blockSize,
                    CreateRequest& request, std::string& error);

// `name` names the temporary machine folder; `diskSectors` the size of each disk. With
// `probeWindow` the window thread runs on real time and a probe measures how long it went
// without processing events while the copy ran. Without `journaled` the copy keeps no journal.
DuplicateFigures timeDuplicate(const std::string& name, std::uint32_t diskSectors, bool probeWindow,
                               std::string& error, bool journaled = true);

} // namespace kov::bench
