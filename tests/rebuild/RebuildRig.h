#pragma once
// An emulated R2 machine with seeded arrays, its inventory, a virtual-time window thread and a
// recording view, for the rebuild and synchronisation engines. Arrays are created through the
// creation logic on blank disks and then filled through the driver's logical view, so every
// member (parity included) is consistent before a member is pulled.
#include "emulator/Machine.h"
#include "library/RaidInventory.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/Endian.h"
#include "platform/driver/RaidConfigSector.h"
#include "platform/driver/ScsiIoctl.h"
#include "raid/copy/EngineView.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {

class RigSystem final : public System {
public:
    OsVersion osVersion() override { return {10, 0}; }
    bool isWow64Process() override { return false; }
};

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

class RecordingView final : public EngineView {
public:
    explicit RecordingView(ScriptedMessageBox& boxes) : boxes_(boxes) {}
    void setText(int control, const std::string& text) override { texts[control].push_back(text); }
    void setProgress(int control, int position) override { progress[control].push_back(position); }
    void enableButton(int control, bool enabled) override { buttons[control] = enabled; }
    MsgAnswer showMessage(const MessageBoxRequest& request) override {
        if (onMessage)
            onMessage(request);
        return boxes_.show(request);
    }
    void endDialog() override { ended = true; }

    int maxProgress(int control) const {
        int m = -1;
        if (auto it = progress.find(control); it != progress.end())
            for (int p : it->second)
                m = std::max(m, p);
        return m;
    }

    std::map<int, std::vector<std::string>> texts;
    std::map<int, std::vector<int>> progress;
    std::map<int, bool> buttons;
    std::function<void(const MessageBoxRequest&)> onMessage;
    bool ended = false;

private:
    ScriptedMessageBox& boxes_;
};

// Passes everything through; can hold the first transfer with a given opcode (0x60 read,
// 0x61 write), port and LBA until a condition holds.
class GateIo final : public DeviceIo {
public:
    explicit GateIo(DeviceIo& inner) : inner_(inner) {}
    void holdAt(std::uint8_t opcode, int port, std::uint32_t lba, std::function<bool()> until) {
        opcode_ = opcode;
        port_ = port;
        lba_ = lba;
        until_ = std::move(until);
    }
    bool held() const { return reached_; }
    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override {
        return inner_.queryDosDevice(name, target);
    }
    DeviceHandle open(std::string_view path, Access access) override {
        return inner_.open(path, access);
    }
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() >= 40 && until_ && !reached_ &&
            in[28] == opcode_ && in[34] == port_ && loadBe32(in.data() + 30) == lba_) {
            reached_ = true;
            while (!until_())
                std::this_thread::yield();
        }
        return inner_.control(handle, code, in, out, bytesReturned, data);
    }
    void close(DeviceHandle handle) override { inner_.close(handle); }

private:
    DeviceIo& inner_;
    std::uint8_t opcode_ = 0;
    int port_ = -1;
    std::uint32_t lba_ = 0;
    std::function<bool()> until_;
    std::atomic<bool> reached_{false};
};

struct RebuildRig {
    explicit RebuildRig(const std::string& preset = "r2-small")
        : machine(preset), gate(machine.io()), allocator(std::this_thread::get_id()) {
        inventory = std::make_unique<RaidInventory>(services);
    }

    emu::Machine& m() { return machine.machine(); }
    static emu::DiskAddress at(int port) { return {0, port, 0}; }
    ControllerRecord& ctrl() { return inventory->controllers[0]; }
    DiskRecord& disk(int port) { return ctrl().disks[static_cast<std::size_t>(port * 4)]; }

    EngineContext context() {
        return EngineContext{*inventory,
                             view,
                             loop,
                             [this](TimerTarget& t) { return loop.timersFor(t); },
                             [this] { return RefreshAfterChange(*inventory); },
                             nullptr,
                             {}};
    }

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
    std::vector<std::uint8_t> readDisk(int port, std::uint64_t lba, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        EXPECT_TRUE(m().readDisk(at(port), lba, bytes).ok);
        return bytes;
    }
    static std::vector<std::uint8_t> seeded(std::uint64_t seed, std::uint64_t lba,
                                            std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        for (std::uint32_t k = 0; k < sectors; ++k)
            emu::Machine::seededSector(seed, lba + k,
                                       std::span<std::uint8_t>(bytes).subspan(k * 512, 512));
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
    bool shown(const std::string& text) const {
        for (const auto& t : boxes.texts())
            if (t == text)
                return true;
        return false;
    }

    EmulatedMachine machine;
    GateIo gate;
    ScriptedMessageBox boxes;
    FakeClock clock{1700000000};
    RigSystem system;
    WorkerBufferAllocator allocator;
    PlatformServices services{gate, boxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
    EventLoop loop{EventLoop::Time::Virtual};
    RecordingView view{boxes};
};

} // namespace kov::test
