/*
 * Watches the System event log on a worker thread and hands the driver's new events to the port.
 * run() notes the newest record as its baseline, then repeats a cycle of waitForChange() and
 * scan(), reopening the log between rounds. Both return false to end the thread. The stop flag is
 * tested after each sleep, so a stop takes effect within the current sleep or wait.
 */
#include "swapwatch/EventLogWatcher.h"

#include "swapwatch/MonitorTexts.h"

#include <algorithm>
#include <array>

namespace kov::swapwatch {
namespace {

// The newest record's number, 0 for an empty log; false when the log cannot tell.
bool newestRecord(EventLog& log, EventLogHandle h, std::uint32_t& newest) {
    std::uint32_t count = 0;
    std::uint32_t oldest = 0;
    if (!log.numberOfRecords(h, count))
        return false;
    if (count == 0) {
        newest = 0;
        return true;
    }
    if (!log.oldestRecord(h, oldest))
        return false;
    // Summed in 64 bits so that it cannot wrap before the clamp. Oldest 101 with 50 records gives
    // 150.
    const std::uint64_t n = std::uint64_t{oldest} + count - 1;
    newest = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    return true;
}

} // namespace

EventLogWatcher::EventLogWatcher(EventLog& log, Clock& clock, WatcherPort& port)
    : log_(log), clock_(clock), port_(port) {}

// The thread uses this object's members, so it must have ended before they are destroyed.
EventLogWatcher::~EventLogWatcher() {
    stop();
    join();
}

void EventLogWatcher::start() {
    // Assigning to a std::thread that is still joinable terminates the program. Joining before the
    // flag is cleared also keeps an earlier run from missing its stop request.
    join();
    stopRequested_ = false;
    alive_ = true;
    thread_ = std::thread([this] {
        run();
        alive_ = false;
    });
}

void EventLogWatcher::join() {
    if (thread_.joinable())
        thread_.join();
}

void EventLogWatcher::run() {
    // Stays 1 when the log or the event cannot be had; an ordered end sets 0.
    exitCode_ = 1;
    baseNumber_ = 0;
    EventLogHandle h = kNoEventLog;
    if (log_.open("System", h)) {
        // Records already present count as history and are not delivered.
        if (!newestRecord(log_, h, baseNumber_))
            baseNumber_ = 0;
        log_.close(h);
    }
    lastHandled_ = baseNumber_;
    const std::unique_ptr<ChangeEvent> event = log_.createEvent();
    if (!event || !log_.open("System", h))
        return;
    for (;;) {
        if (log_.notifyChange(h, *event)) {
            if (!waitForChange(*event) || !scan(h)) {
                exitCode_ = 0;
                break;
            }
        } else {
            // A log that will not notify must not keep the thread from seeing its stop flag.
            clock_.sleepFor(watcher::kPoll);
            if (stopRequested_) {
                exitCode_ = 0;
                break;
            }
        }
        log_.close(h);
        // The new handle has no notification yet, so the loop goes back to notifyChange() before
        // waiting.
        if (!log_.open("System", h))
            return;
    }
    log_.close(h);
}

bool EventLogWatcher::waitForChange(ChangeEvent& event) {
    for (;;) {
        clock_.sleepFor(watcher::kPoll);
        if (stopRequested_)
            return false;
        const WaitResult result = event.wait(watcher::kChangeWait);
        // Reset before the scan, so a signal raised during the scan is still there for the next
        // wait.
        if (!event.reset())
            port_.showMessage(
                {"reset fail ~~~~~ ", kMonitorCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
        if (result != WaitResult::Failed)
            return true;
    }
}

bool EventLogWatcher::scan(EventLogHandle h) {
    std::uint32_t n = 0;
    if (!newestRecord(log_, h, n))
        return true;
    // Numbers that went backwards mean a log made anew: what is in it now counts as seen.
    if (n < lastHandled_)
        lastHandled_ = n;
    const std::uint32_t seen = std::max(baseNumber_, lastHandled_);
    std::array<std::uint8_t, evrec::kMaxRecord> buffer{};
    // Walks from the newest record towards the last one seen: with seen = 150 and n = 153 it reads
    // 153, 152, 151. The first event or ignored record is marked as handled and ends the walk.
    for (std::uint32_t steps = 0; n > seen; ++steps, --n) {
        clock_.sleepFor(watcher::kBeforeRead);
        if (stopRequested_)
            return false;
        std::uint32_t bytesRead = 0;
        std::uint32_t needed = 0;
        const ReadRecordResult read = log_.readRecord(h, n, buffer, bytesRead, needed);
        if (read == ReadRecordResult::Failed)
            return true;
        // A record too long for the buffer is no record of the driver's: step over it.
        if (read == ReadRecordResult::Ok) {
            const ParsedRecord parsed =
                parseEventRecord(std::span<const std::uint8_t>(buffer).first(
                    std::min<std::size_t>(bytesRead, buffer.size())));
            if (parsed.kind == RecordKind::Event) {
                lastHandled_ = n;
                // The port's answer becomes the result, so a refused delivery ends the thread.
                return port_.deliver(parsed.event);
            }
            if (parsed.kind == RecordKind::Ignored) {
                lastHandled_ = n;
                return true;
            }
        }
        // Tested after the read, so one scan reads at most kMaxBackSteps + 1 records.
        if (steps >= watcher::kMaxBackSteps)
            return true;
    }
    return true;
}

} // namespace kov::swapwatch
