#pragma once
// Creating an array through the same steps as the create page, for the tests.
#include "raid/pages/CreateArray.h"
#include "raid/pages/RefreshAfterChange.h"

#include <gtest/gtest.h>

#include <vector>

namespace kov::test {

// The request the page builds for these disks (the first is the source) with its capacity.
inline CreateRequest pageRequest(RaidInventory& inventory, std::uint32_t type,
                                 const std::vector<std::uint8_t>& disks,
                                 std::uint32_t blockSize = 128) {
    SingleDiskTable table;
    EXPECT_TRUE(CollectSingleDisks(inventory, table));
    for (std::size_t k = 0; k < disks.size(); ++k)
        for (SingleDiskEntry& e : table.entries)
            if (e.disk == disks[k])
                e.role = k == 0 ? kRoleSource : kRoleDestination;
    CreateRequest r =
        BuildCreateRequest(inventory, table, type, blockSize, ChooseSetId(inventory, type));
    EXPECT_FALSE(ValidateCreateRequest(r).has_value());
    ComputeCapacity(inventory, r);
    return r;
}

// Creates and reloads (the emulated driver re-reads at once).
inline CreateRequest createAndReload(RaidInventory& inventory, std::uint32_t type,
                                     const std::vector<std::uint8_t>& disks,
                                     std::uint32_t blockSize = 128) {
    CreateRequest r = pageRequest(inventory, type, disks, blockSize);
    EXPECT_EQ(CreateArray(inventory, r), CreateResult::Created);
    EXPECT_TRUE(RefreshAfterChange(inventory));
    return r;
}

} // namespace kov::test
