#pragma once
// The window's hold on the event-log watcher: started at start-up and on resume, stopped on
// suspend and when the window goes. Each run has its own stop flag, so a run still sitting out
// its wait after a suspend can never be revived by the next resume: it ends on its own while
// the new run starts fresh (new base number, nothing handled).
#include "platform/EventLog.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "swapwatch/EventLogWatcher.h"
#include "swapwatch/WindowWatcherPort.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kov::swapwatch {

class WatcherControl {
public:
    WatcherControl(EventLog& log, Clock& clock, WindowThread& window, MessageBox& boxes,
                   WindowWatcherPort::Handler handler);
    ~WatcherControl(); // stops every run and waits for them
    WatcherControl(const WatcherControl&) = delete;
    WatcherControl& operator=(const WatcherControl&) = delete;

    // Window thread only.
    void start();
    // Sets the running watcher's stop flag and drops an event it is waiting to deliver; returns
    // at once (the thread ends within one poll and one change wait).
    void stop();
    bool running() const;
    // Runs whose threads have not ended yet.
    std::size_t liveRuns() const;

private:
    struct Run {
        std::unique_ptr<WindowWatcherPort> port;
        std::unique_ptr<EventLogWatcher> watcher;
    };
    void prune();

    EventLog& log_;
    Clock& clock_;
    WindowThread& window_;
    MessageBox& boxes_;
    WindowWatcherPort::Handler handler_;
    // The adapter of the driver's last record, whichever run read it.
    std::atomic<std::uint8_t> lastAdapterId_{0};
    std::vector<Run> runs_; // the last one is current while `current_`
    bool current_ = false;
};

} // namespace kov::swapwatch
