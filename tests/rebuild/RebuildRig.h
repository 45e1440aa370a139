#pragma once
// An emulated R2 machine with seeded arrays, its inventory, a virtual-time window thread and a
// recording view, for the rebuild and synchronisation engines. Arrays are created through the
// creation logic on blank disks and then filled through the driver's logical view, so every
// member (parity included) is consistent before a member is pulled.
#include "platform/driver/RaidConfigSector.h"
#include "raid/pages/CreateArray.h"
#include "tests/support/EngineRig.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {

// Fails chosen 64 KiB allocations made by worker threads (the copy buffers), counted from
// arm(); sector transfers on the window thread are never affected.
class WorkerBufferAllocator final : public BufferAllocator {
public:
    explicit WorkerBufferAllocator(std::thread::id windowThread) : window_(windowThread) {}
    std::unique_ptr<std::uint8_t[]> allocate(std::size_t bytes) override {
        std::lock_guard lock(mutex_);
        if (bytes == 65536 && std::this_thread::get_id() != window_ && armed_) {
            if (count_++ == failNumber_)
                return nullptr;
        }
        if (bytes == 65536 && std::this_thread::get_id() == window_ && failWindow_) {
            failWindow_ = false;
            return nullptr;
        }
        return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]());
    }
    // Fails the n-th (0-based) copy buffer a worker asks for from now on.
    void arm(int n) {
        std::lock_guard lock(mutex_);
        armed_ = true;
        failNumber_ = n;
        count_ = 0;
    }
    // Fails the first 64 KiB buffer the window thread asks for from now on (the log update).
    void failWindowBuffer() {
        std::lock_guard lock(mutex_);
        failWindow_ = true;
    }

private:
    std::mutex mutex_;
    std::thread::id window_;
    bool armed_ = false;
    bool failWindow_ = false;
    int failNumber_ = -1;
    int count_ = 0;
};

struct RebuildRig : EngineRig<WorkerBufferAllocator> {
    explicit RebuildRig(const std::string& preset = "r2-small")
        : EngineRig(preset, std::this_thread::get_id()) {}

    emu::Machine& m() { return machine.machine(); }
    ControllerRecord& ctrl() { return inventory->controllers[0]; }
    DiskRecord& disk(int port) { return ctrl().disks[static_cast<std::size_t>(port * 4)]; }

    // Creates an array of `type` on the disks of `ports` (first = source), then reloads.
    // Returns the driver's array index, or -1.
    int create(std::uint32_t type, std::vector<int> ports, std::uint32_t block = 128) {
        SingleDiskTable table;
        if (!CollectSingleDisks(*inventory, table))
            return -1;
        for (auto& e : table.entries) {
            for (std::size_t k = 0; k < ports.size(); ++k) {
                if (e.disk == ports[k] * 4)
                    e.role = k == 0 ? kRoleSource : kRoleDestination;
            }
        }
        CreateRequest request =
            BuildCreateRequest(*inventory, table, type, block, ChooseSetId(*inventory, type));
        if (ValidateCreateRequest(request))
            return -1;
        ComputeCapacity(*inventory, request);
        if (CreateArray(*inventory, request) != CreateResult::Created)
            return -1;
        // The fresh boot sector creation stamps is not in any parity; blank it again so that
        // the members start consistent (all zero) before data is written through the driver.
        std::vector<std::uint8_t> zero(512);
        for (int p : ports)
            EXPECT_TRUE(m().writeDisk(at(p), 0, zero).ok);
        reload();
        return arrayOf(ports[0]);
    }
    void reload() { EXPECT_TRUE(RefreshAfterChange(*inventory)); }
    int arrayOf(int port) {
        for (int a = 0; a < kArraysPerController; ++a) {
            const ArrayRecord& r = ctrl().arrays[static_cast<std::size_t>(a)];
            if (!r.exists)
                continue;
            for (int k = 0; k < r.presentMembers; ++k)
                if (r.members[static_cast<std::size_t>(k)].diskIndex == port * 4)
                    return a;
        }
        return -1;
    }
    std::string dumpArrays() {
        std::string out;
        for (int a = 0; a < kArraysPerController; ++a) {
            const ArrayRecord& r = ctrl().arrays[static_cast<std::size_t>(a)];
            if (!r.exists)
                continue;
            out += "array " + std::to_string(a) + " type " + std::to_string(r.type) + " broken " +
                   std::to_string(r.broken) + " present " + std::to_string(r.presentMembers) +
                   " members";
            for (int k = 0; k < 4; ++k)
                out += " " + std::to_string(r.members[static_cast<std::size_t>(k)].diskIndex);
            out += "\n";
        }
        return out;
    }
    ArrayRecord& array(int index) { return ctrl().arrays[static_cast<std::size_t>(index)]; }

    // Seeded data over the array's logical capacity. Returns the sectors written. A RAID 0+1
    // is filled only as far as its halves' stripes stay clear of the members' configuration
    // sectors: its capacity formula reaches past them when the block size does not divide
    // the member size.
    std::uint32_t fillArray(int index, std::uint64_t seed) {
        const ArrayRecord& r = array(index);
        std::uint32_t cap = r.capacity;
        if (r.type == kTypeRaid01) {
            std::uint32_t m = ~0u;
            for (int k = 0; k < r.presentMembers; ++k)
                m = std::min(
                    m, ctrl().disks[r.members[static_cast<std::size_t>(k)].diskIndex].capacity);
            cap = std::min(cap, 2 * r.blockSize * ((m - 79) / r.blockSize) + 63);
        }
        for (std::uint32_t lba = 0; lba < cap; lba += 128) {
            const std::uint32_t n = std::min<std::uint32_t>(128, cap - lba);
            const auto result = m().writeArray(0, index, lba, seeded(seed, lba, n));
            EXPECT_TRUE(result.ok) << result.error << " at " << lba;
        }
        return cap;
    }
    std::vector<std::uint8_t> readArray(int index, std::uint32_t lba, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        const auto r = m().readArray(0, index, lba, bytes);
        EXPECT_TRUE(r.ok) << r.error;
        return bytes;
    }
    // "" when equal, else where the first difference lies.
    static std::string firstDifference(const std::vector<std::uint8_t>& a,
                                       const std::vector<std::uint8_t>& b) {
        if (a.size() != b.size())
            return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return "first difference in sector " + std::to_string(i / 512) + " byte " +
                       std::to_string(i % 512);
        return "";
    }
    RaidConfigSector configOf(int port) {
        const auto bytes = readDisk(port, disk(port).configLba, 1);
        RaidConfigSector s;
        std::memcpy(&s, bytes.data(), 512);
        return s;
    }
    std::uint32_t roomOf(int port) { return disk(port).capacity - 16; }

    // Pulls the disk, wipes it and plugs it in again: the blank disk that replaces a lost
    // member. Then reloads the inventory as a hot-plug would.
    void replaceWithBlank(int port) {
        ASSERT_TRUE(m().unplug(at(port), false).ok);
        const std::uint64_t sectors = disk(port).capacity + 0ull;
        std::vector<std::uint8_t> zeros(128 * 512);
        for (std::uint64_t lba = 0; lba < sectors; lba += 128) {
            const auto n = std::min<std::uint64_t>(128, sectors - lba);
            ASSERT_TRUE(m().writeDisk(at(port), lba, std::span(zeros).first(n * 512)).ok);
        }
        ASSERT_TRUE(m().plug(at(port)).ok);
        inventory->mapPhysicalDrive(0);
        inventory->refreshController(0, false);
    }

    bool runToEnd() {
        // Nothing can happen without a timer or posted work: no need to wait long then.
        return loop.runUntil([this] { return view.ended; }, std::chrono::hours(24),
                             std::chrono::seconds(2));
    }
};

} // namespace kov::test
