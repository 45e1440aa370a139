#pragma once
// Arrays out of step: the scan that finds them, the choice of which members hold the data to
// keep, the clearing of the mark and the reload of the open pages afterwards. The option
// dialog itself is a view; it receives the list through NonSyncOptionPort.
#include "library/RaidInventory.h"

#include <array>
#include <cstdint>

namespace kov {

// Array indices of the non-sync arrays of one controller, in index order.
struct NonSyncArrays {
    std::array<std::uint8_t, 4> arrays{0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t count = 0;
};

// Where CheckNonSync shows what it found (the NonSyncRaidOption dialog in the utility).
class NonSyncOptionPort {
public:
    virtual ~NonSyncOptionPort() = default;
    // Shows the option dialog modally for the arrays found; returns when it has ended.
    virtual void ShowNonSyncOption(int controller, const NonSyncArrays& found) = 0;
};

// The array scan: every existing array of the controller with its nonSync flag set. At most
// four are kept (a controller holds at most four mirrors).
NonSyncArrays FindNonSyncArrays(const RaidInventory& inventory, int controller);

// True when non-sync arrays were found and shown through `port` (which may be null: the
// caller then only learns the list through `found`).
bool CheckNonSync(const RaidInventory& inventory, int controller, NonSyncArrays& found,
                  NonSyncOptionPort* port);

// Source 1, source 2, target 1, target 2: disk indices, 0xFF = none.
struct SyncPairs {
    std::array<std::uint8_t, 4> disks{0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t source(int k) const { return disks[static_cast<std::size_t>(k)]; }
    std::uint8_t target(int k) const { return disks[static_cast<std::size_t>(k + 2)]; }
};

// The members whose mark is set hold the data to keep and become the sources. False when no
// pair can be formed (wrong type, members missing, no half carrying the mark).
bool PickSyncPairs(const RaidInventory& inventory, int controller, int array, SyncPairs& pairs);

// Rewrites byte 62 of every present member's configuration sector to 0 in place, re-reads
// each rewritten disk and refreshes the array. No driver refresh is sent. A member whose
// sector cannot be read or written keeps its mark; the others are still cleared. Returns
// whether every member was cleared. The members are claimed first (claimForChange): when
// another program uses one, it says so and nothing is cleared.
bool ClearNonSync(RaidInventory& inventory, int controller, int array);

// After a non-sync array was handled: redraws the open pages and runs the main window's
// check again for the selected controller.
void RecheckAfterChange(RaidInventory& inventory);

} // namespace kov
