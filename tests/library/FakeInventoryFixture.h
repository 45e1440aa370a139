#pragma once
// An inventory over the scripted driver: the test describes the hardware, then builds.
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "tests/library/FakeDriver.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace kov::test {

class FakeInventoryTest : public ::testing::Test {
protected:
    RaidInventory& build() {
        inventory = std::make_unique<RaidInventory>(services);
        return *inventory;
    }
    // The configuration sector of a disk in the fake, at capacity - 16.
    std::array<std::uint8_t, 512>& configSectorOf(FakeDisk& disk) {
        const std::uint32_t capacity =
            loadLe32(disk.identify.data() + 200); // the builder's 48-bit count
        return disk.sectors[capacity - 16];
    }
    FakeDisk& addDisk(FakeController& c, int port, int subport,
                      const IdentifyBuilder& id = IdentifyBuilder()) {
        FakeDisk& disk = c.disks[{port, subport}];
        disk.identify = id.data();
        return disk;
    }

    RecordingDeviceIo io;
    FakeDriver driver{io};
    ScriptedMessageBox boxes;
    FakeClock clock;
    HostSystem system;
    FailingAllocator allocator;
    PlatformServices services{io, boxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
};

} // namespace kov::test
