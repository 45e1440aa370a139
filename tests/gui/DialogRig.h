#pragma once
// The rig of the copy-dialog and hot-plug window tests: an emulated machine behind a gate that
// can hold the worker, scripted boxes that also record the thread they were shown on, the
// program's inventory, the Qt window thread, and a script that acts on dialogs as they open
// (each step waits for its window, then runs from the event loop, so a step may open a nested
// modal dialog that a later step handles).
#include "platform/HostSystem.h"
#include "raid/copy/qt/CopyDialogView.h"
#include "raid/pages/CreateArray.h"
#include "raid/pages/CreateMessages.h"
#include "raid/pages/CreateOperation.h"
#include "raid/pages/RefreshAfterChange.h"
#include "tests/support/EngineRig.h"
#include "tests/support/GuiRig.h"

#include <QTimer>

#include <deque>
#include <thread>

namespace kov::test {

class ThreadRecordingBox final : public MessageBox {
public:
    explicit ThreadRecordingBox(MessageBox& inner) : inner_(inner) {}
    MsgAnswer show(const MessageBoxRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        return inner_.show(request);
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    MessageBox& inner_;
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// Steps run in order; each when a visible top-level window with its title exists.
class DialogScript {
public:
    DialogScript() {
        QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
        poll_.start(10);
    }
    void on(const QString& title, std::function<void(QWidget&)> action) {
        steps_.push_back({title, std::move(action)});
    }
    bool done() const { return steps_.empty(); }

private:
    struct Step {
        QString title;
        std::function<void(QWidget&)> action;
    };
    void tick() {
        if (steps_.empty())
            return;
        QWidget* w = topLevelTitled(steps_.front().title);
        if (w == nullptr)
            return;
        auto action = std::move(steps_.front().action);
        steps_.pop_front();
        // From the event loop, not from this timer: the action may run a nested modal loop.
        QTimer::singleShot(0, w, [w, action] { action(*w); });
    }
    QTimer poll_;
    std::deque<Step> steps_;
};

struct DialogRig {
    explicit DialogRig(const std::string& preset = "r2-small") : machine(preset) {
        inventory = std::make_unique<RaidInventory>(services);
    }

    emu::Machine& m() { return machine.machine(); }
    static emu::DiskAddress at(int port) { return {0, port, 0}; }
    ControllerRecord& ctrl() { return inventory->controllers[0]; }
    DiskRecord& disk(int port) { return ctrl().disks[static_cast<std::size_t>(port * 4)]; }

    CopyDialogEnv env() {
        return CopyDialogEnv{*inventory,
                             window,
                             [](TimerTarget& t) { return makeQtWindowTimers(t); },
                             [this](int c) { return RefreshAfterChange(*inventory, c); },
                             nullptr,
                             {}};
    }
    void reload() {
        inventory->mapPhysicalDrive(0);
        inventory->refreshController(0, false);
    }

    // The create page's request for `type` over the disks of `ports` (first = source).
    CreateRequest request(std::uint32_t type, std::vector<int> ports, std::uint32_t block = 0) {
        SingleDiskTable table;
        EXPECT_TRUE(CollectSingleDisks(*inventory, table));
        for (auto& e : table.entries)
            for (std::size_t k = 0; k < ports.size(); ++k)
                if (e.disk == ports[k] * 4)
                    e.role = k == 0 ? kRoleSource : kRoleDestination;
        CreateRequest r =
            BuildCreateRequest(*inventory, table, type, block, ChooseSetId(*inventory, type));
        EXPECT_TRUE(PrepareCreateRequest(*inventory, r));
        return r;
    }
    // An array created on blank members, filled through the driver; its index.
    // `fill` false: the array is left blank (`filled` still gives its capacity).
    int create(std::uint32_t type, std::vector<int> ports, std::uint64_t seed,
               std::uint32_t& filled, bool fill = true) {
        CreateRequest r = request(type, ports, type == kTypeRaid1 ? 0 : 128);
        if (CreateArray(*inventory, r) != CreateResult::Created)
            return -1;
        std::vector<std::uint8_t> zero(512);
        for (int p : ports)
            EXPECT_TRUE(m().writeDisk(at(p), 0, zero).ok);
        EXPECT_TRUE(RefreshAfterChange(*inventory));
        const int a = arrayOf(ports[0]);
        filled = a < 0 ? 0 : ctrl().arrays[static_cast<std::size_t>(a)].capacity;
        for (std::uint32_t lba = 0; fill && lba < filled; lba += 128) {
            const std::uint32_t n = std::min<std::uint32_t>(128, filled - lba);
            EXPECT_TRUE(m().writeArray(0, a, lba, seeded(seed, lba, n)).ok);
        }
        return a;
    }
    int arrayOf(int port) {
        for (int a = 0; a < kArraysPerController; ++a) {
            const ArrayRecord& r = ctrl().arrays[static_cast<std::size_t>(a)];
            for (int k = 0; r.exists && k < r.presentMembers; ++k)
                if (r.members[static_cast<std::size_t>(k)].diskIndex == port * 4)
                    return a;
        }
        return -1;
    }
    std::vector<std::uint8_t> readDisk(int port, std::uint64_t lba, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        EXPECT_TRUE(m().readDisk(at(port), lba, bytes).ok);
        return bytes;
    }
    std::vector<std::uint8_t> readArray(int index, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        const auto r = m().readArray(0, index, 0, bytes);
        EXPECT_TRUE(r.ok) << r.error;
        return bytes;
    }
    static std::vector<std::uint8_t> seeded(std::uint64_t seed, std::uint64_t lba,
                                            std::uint32_t sectors) {
        return EngineRig<HeapAllocator>::seeded(seed, lba, sectors);
    }
    bool shown(const std::string& text) const {
        for (const auto& t : boxes.texts())
            if (t == text)
                return true;
        return false;
    }

    EmulatedMachine machine;
    GateIo gate{machine.io()};
    ScriptedMessageBox boxes;
    ThreadRecordingBox threadBoxes{boxes};
    FakeClock clock{1700000000};
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{gate, threadBoxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
    QtWindowThread window;
};

} // namespace kov::test
