#pragma once
// The monitor on an emulated R2 machine: driver, inventory, the fakes of its other services, a
// virtual-time window thread, and helpers that write and read configuration sectors directly
// on the disks.
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/MonitorMessages.h"
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/EventLoop.h"
#include "swapwatch/MonitorContext.h"
#include "swapwatch/MonitorDriver.h"
#include "swapwatch/MonitorInventory.h"
#include "swapwatch/MonitorStartup.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LosableIo.h"
#include "tests/swapwatch/MonitorFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {

// A descriptor with the members in the monitor's order (first member in bits 8-11).
inline std::uint32_t monitorDescriptor(std::uint8_t type, std::initializer_list<int> ports,
                                       std::uint32_t dma = 1) {
    // The type is widened before the shift, so a value of 8 or more does not run into the sign bit
    // of an int. Type 1 with ports {1, 2} gives 0x12000010 here and 0x12002110 after the loop.
    std::uint32_t d =
        std::uint32_t{type} << 28 | static_cast<std::uint32_t>(ports.size()) << 24 | dma << 4;
    int k = 0;
    // Four ports fill bits 8 to 23. A fifth would land on bit 24 and corrupt the member count.
    for (int p : ports)
        d |= static_cast<std::uint32_t>(p) << (8 + 4 * k++);
    return d;
}

// Passes everything through; can hold the first disk-to-disk copy at an LBA until a condition
// holds (the copy then goes on), can lose the machine at such a copy (it and every request
// after it fail, as when the daemon went away), and counts the copies.
class CopyGate final : public LosableIo {
public:
    explicit CopyGate(DeviceIo& inner) : LosableIo(inner) {}

    void holdCopyAt(std::uint32_t lba, std::function<bool()> until) {
        holdLba_ = lba;
        releaseWhen_ = std::move(until);
    }
    void loseAt(std::uint32_t lba) { loseLba_ = lba; }
    bool held() const { return reached_; }
    int copies() const { return copies_; }

    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        const bool copy = in.size() > 100 && loadLe32(&in[16]) == CTL_PASS_THROUGH && in[72] == 4;
        if (copy && loseLba_ && loadBe32(&in[94]) == *loseLba_)
            loseNow();
        if (isLost())
            return false;
        if (copy) {
            ++copies_;
            if (releaseWhen_ && !reached_ && loadBe32(&in[94]) == holdLba_) {
                reached_ = true;
                while (!releaseWhen_())
                    std::this_thread::yield();
            }
        }
        return inner().control(handle, code, in, out, bytesReturned, data);
    }

private:
    std::uint32_t holdLba_ = 0;
    std::optional<std::uint32_t> loseLba_;
    std::function<bool()> releaseWhen_;
    std::atomic<bool> reached_{false};
    std::atomic<int> copies_{0};
};

struct MonitorRig {
    explicit MonitorRig(const std::string& preset = "r2-small") : machine(preset) {}

    static emu::DiskAddress at(int position) { return {0, position, 0}; }

    std::uint64_t sectors(int position) {
        return machine.machine().config().controllers.at(0).ports.at(position).disk->sectors;
    }
    // The configuration sector lies a fixed distance before the end of the disk, so its LBA
    // differs with the disk size: 3984 on a disk of 4000 sectors.
    std::uint32_t configLba(int position) {
        return static_cast<std::uint32_t>(sectors(position) - kConfigReserveSectors);
    }
    // One member's sector: `ports` in the monitor's member order, 1-based.
    void writeConfig(int position, std::uint8_t type, std::initializer_list<int> ports,
                     std::uint32_t created, std::uint8_t nonSync = 0, std::uint8_t setId = 0,
                     std::uint32_t blockSize = 128, std::uint8_t memberPort = 0) {
        RaidConfigSector s;
        s.descriptor = monitorDescriptor(type, ports);
        s.magic = kConfigMagic;
        s.blockSize = blockSize;
        s.created = created;
        // Zero stands for the usual port, position + 1; pass another value to write a sector that
        // names a different port.
        s.memberPort = memberPort ? memberPort : static_cast<std::uint8_t>(position + 1);
        s.nonSync = nonSync;
        s.setId = setId;
        s.magic2 = kConfigMagic2;
        writeSector(position, s);
    }
    void writeSector(int position, const RaidConfigSector& s) {
        std::array<std::uint8_t, 512> bytes{};
        writeRecord(std::span<std::uint8_t>(bytes), 0, s);
        // A failed ASSERT leaves only this helper. The calling test runs on, with the failure
        // recorded.
        ASSERT_TRUE(machine.machine().writeDisk(at(position), configLba(position), bytes).ok);
    }
    RaidConfigSector readConfig(int position) {
        std::array<std::uint8_t, 512> bytes{};
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(machine.machine().readDisk(at(position), configLba(position), bytes).ok);
        return readRecord<RaidConfigSector>(bytes, 0);
    }
    std::vector<std::uint8_t> readDisk(int position, std::uint64_t lba, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(std::size_t{count} * 512);
        EXPECT_TRUE(machine.machine().readDisk(at(position), lba, bytes).ok);
        return bytes;
    }
    // A RAID 1 of positions 0 and 1 whose member at `marked` holds data the other lacks.
    void raid1(int marked, std::uint8_t setId = 0x30) {
        // Any value other than 0 or 1, such as -1, leaves both members unmarked and the set in
        // step.
        writeConfig(0, kTypeRaid1, {1, 2}, 1000, marked == 0, setId);
        writeConfig(1, kTypeRaid1, {1, 2}, 1000, marked == 1, setId);
    }
    // A RAID 0+1 of all four positions (monitor order 1, 2, 3, 4) with the given marks.
    void raid01(const std::vector<int>& marked, std::uint32_t blockSize = 128) {
        for (int p = 0; p < 4; ++p) {
            const bool m = std::find(marked.begin(), marked.end(), p) != marked.end();
            writeConfig(p, kTypeRaid01, {1, 2, 3, 4}, 2000, m, 0x40, blockSize);
        }
    }
    void initialise() { inventory.Initialise(); }

    // The order of the members matters: the gate takes the machine's I/O, the driver takes the
    // gate and the inventory takes the driver, so each must be built before the next and destroyed
    // after it.
    EmulatedMachine machine;
    CopyGate gate{machine.io()};
    ScriptedMessageBox boxes;
    swapwatch::MonitorDriver driver{gate};
    swapwatch::MonitorInventory inventory{driver, boxes};
    FakeRegistry registry;
    FakeClock clock{1700000000};
    FakePower power;
    FakeWindowTitles titles;
    EventLoop loop{EventLoop::Time::Virtual};
    swapwatch::MonitorFlags flags;
    // Comes after the members it refers to. The timer function captures this, so the rig has to
    // stay where it was built.
    swapwatch::MonitorContext context{inventory,
                                      registry,
                                      clock,
                                      power,
                                      loop,
                                      [this](TimerTarget& t) { return loop.timersFor(t); },
                                      flags.syncPromptAllowed,
                                      flags.nonSyncDialogOpen};
};

} // namespace kov::test
