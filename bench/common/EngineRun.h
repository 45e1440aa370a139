#pragma once
// One engine run for a benchmark: a window thread, on virtual time unless asked otherwise (the
// waits for a reload then cost nothing), and a view that shows nothing and answers every box
// from `box`. The copy keeps its journal unless asked not to.
#include "bench/common/WallTime.h"
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "raid/copy/CopyJournalPort.h"
#include "raid/copy/EngineView.h"
#include "raid/pages/EventLoop.h"
#include "raid/pages/RefreshAfterChange.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace kov::bench {

class QuietView final : public EngineView {
public:
    explicit QuietView(MessageBox& box) : box_(box) {}
    void setText(int, const std::string&) override {}
    void setProgress(int, int) override {}
    void enableButton(int, bool) override {}
    MsgAnswer showMessage(const MessageBoxRequest& r) override { return box_.show(r); }
    void endDialog() override { ended = true; }
    bool ended = false;

private:
    MessageBox& box_;
};

struct EngineRun {
    EngineRun(RaidInventory& inv, MessageBox& box, EventLoop::Time time = EventLoop::Time::Virtual,
              bool keepJournal = true)
        : inventory(inv), loop(time), view(box), journaled(keepJournal) {}
    ~EngineRun() {
        std::error_code ec;
        std::filesystem::remove_all(journalDir, ec);
    }

    EngineContext context() {
        return EngineContext{inventory,
                             view,
                             loop,
                             [this](TimerTarget& t) { return loop.timersFor(t); },
                             [this](int c) { return RefreshAfterChange(inventory, c); },
                             nullptr,
                             {},
                             journaled ? &journal : nullptr};
    }

    // Wall time from START to the end of the dialog.
    template <typename Engine> double timeToEnd(Engine& engine) {
        const auto t = WallClock::now();
        engine.start();
        loop.runUntil([this] { return view.ended; });
        return seconds(t);
    }

    RaidInventory& inventory;
    EventLoop loop;
    QuietView view;
    bool journaled;
    // The engines keep their journal as the programs have them do (durable, at its pace), so
    // that its cost is part of every figure.
    std::filesystem::path journalDir = std::filesystem::temp_directory_path() /
                                       ("kovraid-bench-journal-" + std::to_string(::getpid()));
    StoreJournalPort journal{journalDir};
};

} // namespace kov::bench
