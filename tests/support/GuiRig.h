#pragma once
// The shared rig of the offscreen GUI tests: a fresh in-process emulated machine with the
// platform services of a program around it (boxes answered by the scripted box, a fixed
// clock), the Qt window thread and timers, and helpers to find widgets by control id and to
// wait, boundedly, for what the event loop will make true.
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/qt/QtWindowThread.h"
#include "platform/qt/QtWindowTimers.h"
#include "raid/copy/EngineView.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FakeClock.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kov::test {

// The widget with control id `id` (its objectName) below `root`; nullptr when there is none.
template <class T = QWidget> T* control(const QWidget& root, int id) {
    return root.findChild<T*>(QString::number(id));
}

// Runs the event loop until `done` holds; false when `limit` passed first. Generous limits:
// a loaded machine is slow, and a passing test returns as soon as the condition holds.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// The visible top-level window titled `title`, or nullptr.
inline QWidget* topLevelTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

struct GuiRig {
    explicit GuiRig(const std::string& presetOrJson = "r2-small") : machine(presetOrJson) {}

    // The program's inventory over the machine as it is now.
    RaidInventory& makeInventory() {
        inventory = std::make_unique<RaidInventory>(services);
        return *inventory;
    }
    bool shown(const std::string& text) const {
        for (const std::string& t : boxes.texts())
            if (t == text)
                return true;
        return false;
    }

    EmulatedMachine machine;
    ScriptedMessageBox boxes;
    FakeClock clock{1700000000};
    HostSystem system;
    HeapAllocator allocator;
    PlatformServices services{machine.io(), boxes, clock, system, allocator};
    std::unique_ptr<RaidInventory> inventory;
    QtWindowThread window;
    TimersFactory makeTimers = [](TimerTarget& t) {
        return makeQtWindowTimers(t);
    };
};

} // namespace kov::test
