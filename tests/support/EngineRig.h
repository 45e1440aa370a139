#pragma once
// The part every engine test rig shares: one emulated machine behind a gate that can hold the
// worker, its inventory, a virtual-time window thread and a view that records what the engine
// showed. `Allocator` is the rig's own BufferAllocator (built from the extra constructor
// arguments), so each test area can fail the allocations it cares about.
#include "emulator/Machine.h"
#include "library/RaidInventory.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/driver/Endian.h"
#include "platform/driver/ScsiIoctl.h"
#include "raid/copy/EngineView.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"
#include "tests/support/GateIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kov::test {

class RigSystem final : public System {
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
        // The hook runs before the scripted box answers, so a test can inspect or change state at
        // the moment the engine asks.
        if (onMessage)
            onMessage(request);
        return boxes_.show(request);
    }
    void endDialog() override { ended = true; }

    // Returns -1 when the control never received a position, which keeps "never updated" apart
    // from "stayed at 0".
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

template <class Allocator> struct EngineRig {
    template <class... AllocatorArgs>
    explicit EngineRig(const std::string& preset, AllocatorArgs&&... allocatorArgs)
        : machine(preset), gate(machine.io()),
          allocator(std::forward<AllocatorArgs>(allocatorArgs)...) {
        // Created in the body, when services and all it refers to exist. It is a pointer, so a
        // test can replace it with a new inventory over the same machine.
        inventory = std::make_unique<RaidInventory>(services);
    }

    static emu::DiskAddress at(int port) { return {0, port, 0}; }

    EngineContext context() {
        return EngineContext{*inventory,
                             view,
                             loop,
                             [this](TimerTarget& t) { return loop.timersFor(t); },
                             [this](int c) { return RefreshAfterChange(*inventory, c); },
                             nullptr,
                             {}};
    }

    std::vector<std::uint8_t> readDisk(int port, std::uint64_t lba, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        EXPECT_TRUE(machine.machine().readDisk(at(port), lba, bytes).ok);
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
    bool shown(const std::string& text) const {
        for (const auto& t : boxes.texts())
            if (t == text)
                return true;
        return false;
    }
    // While the box `text` is open, the disk on `port` is pulled and the inventory refreshed,
    // as the plug-out's handling does.
    void pullWhileShowing(const std::string& text, int port) {
        boxes.whileShowing(text, [this, port] {
            ASSERT_TRUE(machine.machine().unplug(at(port), false).ok);
            inventory->refreshController(0, true);
        });
    }

    EmulatedMachine machine;
    GateIo gate;
    ScriptedMessageBox boxes;
    FakeClock clock{1700000000};
    RigSystem system;
    Allocator allocator;
    PlatformServices services{gate, boxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
    EventLoop loop{EventLoop::Time::Virtual};
    RecordingView view{boxes};
};

} // namespace kov::test
