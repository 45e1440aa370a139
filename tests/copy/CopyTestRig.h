#pragma once
// One emulated machine, its inventory and a virtual-time window thread for an engine test,
// with a view that records what the engine showed and a device that can hold the worker.
#include "emulator/Machine.h"
#include "library/RaidInventory.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/Endian.h"
#include "platform/driver/ScsiIoctl.h"
#include "raid/copy/CopyJob.h"
#include "raid/copy/EngineView.h"
#include "raid/pages/CreateRequest.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {

class NullSystem final : public System {
public:
    OsVersion osVersion() override { return {10, 0}; }
    bool isWow64Process() override { return false; }
};

// Records everything on the window thread; message boxes go to the scripted box.
class RecordingView final : public EngineView {
public:
    explicit RecordingView(ScriptedMessageBox& boxes) : boxes_(boxes) {}
    void setText(int control, const std::string& text) override { texts[control].push_back(text); }
    void setProgress(int control, int position) override { progress[control].push_back(position); }
    void enableButton(int control, bool enabled) override { buttons[control] = enabled; }
    MsgAnswer showMessage(const MessageBoxRequest& request) override {
        return boxes_.show(request);
    }
    void endDialog() override { ended = true; }

    std::map<int, std::vector<std::string>> texts;
    std::map<int, std::vector<int>> progress;
    std::map<int, bool> buttons;
    bool ended = false;

private:
    ScriptedMessageBox& boxes_;
};

// Passes everything through; can hold the first sector transfer that matches (vendor opcode
// 0x60 read / 0x61 write, port, LBA) until a condition holds, and counts the sectors written.
class GateIo final : public DeviceIo {
public:
    explicit GateIo(DeviceIo& inner) : inner_(inner) {}

    // Set before the worker starts.
    void holdAt(std::uint8_t opcode, int port, std::uint32_t lba, std::function<bool()> until) {
        holdOpcode_ = opcode;
        holdPort_ = port;
        holdLba_ = lba;
        releaseWhen_ = std::move(until);
    }
    bool held() const { return reached_; }
    std::uint64_t writtenSectors() const { return written_; }

    bool queryDosDevice(std::string_view name, std::array<char, 64>& target) override {
        return inner_.queryDosDevice(name, target);
    }
    DeviceHandle open(std::string_view path, Access access) override {
        return inner_.open(path, access);
    }
    bool control(DeviceHandle handle, std::uint32_t code, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out, std::uint32_t& bytesReturned,
                 std::span<std::uint8_t> data) override {
        const bool transfer = code == IOCTL_SCSI_PASS_THROUGH_DIRECT && in.size() >= 40;
        const std::uint8_t opcode = transfer ? in[28] : 0;
        if (transfer && releaseWhen_ && !reached_ && opcode == holdOpcode_ && in[34] == holdPort_ &&
            loadBe32(in.data() + 30) == holdLba_) {
            reached_ = true;
            while (!releaseWhen_())
                std::this_thread::yield();
        }
        const bool ok = inner_.control(handle, code, in, out, bytesReturned, data);
        if (transfer && ok && opcode == 0x61)
            written_ += data.size() / 512;
        return ok;
    }
    void close(DeviceHandle handle) override { inner_.close(handle); }

private:
    DeviceIo& inner_;
    std::uint8_t holdOpcode_ = 0;
    int holdPort_ = -1;
    std::uint32_t holdLba_ = 0;
    std::function<bool()> releaseWhen_;
    std::atomic<bool> reached_{false};
    std::atomic<std::uint64_t> written_{0};
};

struct CopyRig {
    explicit CopyRig(const std::string& preset = "r2-small") : machine(preset), gate(machine.io()) {
        inventory = std::make_unique<RaidInventory>(services);
    }

    emu::DiskAddress disk(int port) const { return {0, port, 0}; }

    EngineContext context() {
        return EngineContext{*inventory,
                             view,
                             loop,
                             [this](TimerTarget& t) { return loop.timersFor(t); },
                             [this] { return RefreshAfterChange(*inventory); },
                             nullptr,
                             {}};
    }

    // Runs the window thread until the dialog ended (virtual time; a day at most).
    bool runToEnd() {
        return loop.runUntil([this] { return view.ended; }, std::chrono::hours(24));
    }

    std::vector<std::uint8_t> readDisk(int port, std::uint64_t lba, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        EXPECT_TRUE(machine.machine().readDisk(disk(port), lba, bytes).ok);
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
    // The configuration sector of the disk on `port` as the disk holds it.
    std::vector<std::uint8_t> configSector(int port) {
        const auto& d = inventory->controllers[0].disks[static_cast<std::size_t>(port * 4)];
        return readDisk(port, d.configLba, 1);
    }
    std::vector<std::string> boxTexts() const { return boxes.texts(); }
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
    NullSystem system;
    FailingAllocator allocator;
    PlatformServices services{gate, boxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
    EventLoop loop{EventLoop::Time::Virtual};
    RecordingView view{boxes};
};

} // namespace kov::test
