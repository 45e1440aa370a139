#pragma once
// The worker thread that waits for the System event log to change, finds the newest record
// the driver wrote since the thread started and hands it to the window thread, waiting until
// it has been handled. Record numbers, not counts, tell what is new: the log is never cleared
// (other programs' records are not ours to destroy), a log that has wrapped still gives its
// newest record as oldest number + count - 1, and a log cleared by someone else (its numbering
// starts again) has nothing in it that was seen before.
#include "platform/EventLog.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "swapwatch/EventRecord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kov::swapwatch {

// What the watcher asks of the window; both calls block the watcher until the window thread
// has finished them.
class WatcherPort {
public:
    virtual ~WatcherPort() = default;
    // False when the window is gone: the watcher then ends.
    virtual bool deliver(const PlugEvent& event) = 0;
    virtual void showMessage(const MessageBoxRequest& request) = 0;
};

namespace watcher {
inline constexpr std::chrono::milliseconds kPoll{100};        // before every stop check
inline constexpr std::chrono::milliseconds kChangeWait{5000}; // for the log's change event
inline constexpr std::chrono::milliseconds kBeforeRead{200};  // before every record read
inline constexpr std::uint32_t kMaxBackSteps = 16;
} // namespace watcher

// The numbers of a log's oldest and newest records; both 0 for an empty log.
struct RecordSpan {
    std::uint32_t oldest = 0;
    std::uint32_t newest = 0;
};

class EventLogWatcher {
public:
    // `clock` provides the sleeps (tests pass a fake one and never sleep). `lastAdapterId` is
    // the adapter of the driver's last record, kept across runs by their owner (a record of an
    // unknown family keeps it); without it the watcher keeps its own, starting at 0.
    EventLogWatcher(EventLog& log, Clock& clock, WatcherPort& port);
    EventLogWatcher(EventLog& log, Clock& clock, WatcherPort& port,
                    std::atomic<std::uint8_t>& lastAdapterId);
    ~EventLogWatcher(); // stops and joins
    EventLogWatcher(const EventLogWatcher&) = delete;
    EventLogWatcher& operator=(const EventLogWatcher&) = delete;

    void start();
    // Asks the thread to end and returns at once; a wait for the log ends at once, a sleep
    // before the next look at its end.
    void stop();
    bool running() const { return alive_; }
    void join();
    // 0 after a stop, 1 when the log or the event object could not be had.
    int exitCode() const { return exitCode_; }

private:
    void run();
    // Opens the log and looks at it at every change until the thread must end.
    void watch(ChangeEvent& event);
    // Waits for a change; false when the thread must end.
    bool waitForChange(ChangeEvent& event);
    // Looks at the newest records once; false when the thread must end.
    bool scan(EventLogHandle log);

    EventLog& log_;
    Clock& clock_;
    WatcherPort& port_;
    std::atomic<std::uint8_t> ownLastAdapterId_{0};
    std::atomic<std::uint8_t>& lastAdapterId_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> alive_{false};
    std::atomic<int> exitCode_{0};
    std::mutex eventMutex_;
    ChangeEvent* event_ = nullptr; // the run's change event while it exists
    // Thread-local state of one run.
    RecordSpan known_;       // the log's numbers at the last look
    std::uint32_t seen_ = 0; // records numbered up to here are not looked at again
};

} // namespace kov::swapwatch
