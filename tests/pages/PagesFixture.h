/*
 * Gives a test an inventory working on an emulated machine through one bundle of platform
 * services. GateIo lies between the bundle's device calls and the machine's own io, so a test can
 * cut the connection there, while rawSector goes straight to the emulated disks. A test can thus
 * compare the records held in memory with the bytes that reached a disk.
 */
#pragma once
// An inventory on a fresh emulated machine, with a scripted message box and a fixed clock.
#include "emulator/Machine.h"
#include "library/RaidInventory.h"
#include "library/RecordText.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/RaidConfigSector.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"
#include "tests/support/GateIo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kov::test {

inline constexpr std::uint32_t kNow = 1700000000;

struct PagesFixture : ::testing::Test {
    explicit PagesFixture(const std::string& preset = "r2-small") : machine(preset) {}

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        inventory = std::make_unique<RaidInventory>(services);
        ASSERT_GE(inventory->controllerCount, 1);
    }

    ControllerRecord& controller() { return inventory->controllers[0]; }
    DiskRecord& disk(int d) { return controller().disks[d]; }
    emu::Machine& emu() { return machine.machine(); }

    std::array<std::uint8_t, 512> rawSector(int port, std::uint64_t lba) {
        std::array<std::uint8_t, 512> s{};
        EXPECT_TRUE(emu().readDisk({0, port, 0}, lba, s).ok);
        return s;
    }
    // Port and sector number come from the inventory's own disk record, so this reads where the
    // inventory places the sector.
    RaidConfigSector configOf(int d) {
        const auto bytes = rawSector(disk(d).port, disk(d).configLba);
        RaidConfigSector s;
        std::memcpy(&s, bytes.data(), sizeof s);
        return s;
    }
    // The first existing array with this set identifier, or -1.
    int arrayWithSet(std::uint8_t setId) {
        for (int a = 0; a < kArraysPerController; ++a)
            if (controller().arrays[a].exists && controller().arrays[a].setId == setId)
                return a;
        return -1;
    }

    // Order matters: gate is built from machine and services from the members above it, and
    // inventory, declared last, is destroyed before them.
    EmulatedMachine machine;
    ScriptedMessageBox box;
    FakeClock clock{kNow};
    HostSystem system;
    FailingAllocator allocator;
    GateIo gate{machine.io()};
    PlatformServices services{gate, box, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
};

} // namespace kov::test
