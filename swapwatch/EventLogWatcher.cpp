#include "swapwatch/EventLogWatcher.h"

#include "swapwatch/MonitorTexts.h"

#include <algorithm>
#include <array>

namespace kov::swapwatch {
namespace {

// The numbers of the oldest and the newest record (0 and 0 for an empty log); false when the
// log cannot tell.
bool recordSpan(EventLog& log, EventLogHandle h, RecordSpan& span) {
    std::uint32_t count = 0;
    span = {};
    if (!log.numberOfRecords(h, count))
        return false;
    if (count == 0)
        return true;
    if (!log.oldestRecord(h, span.oldest))
        return false;
    const std::uint64_t n = std::uint64_t{span.oldest} + count - 1;
    span.newest = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
    return true;
}

} // namespace

EventLogWatcher::EventLogWatcher(EventLog& log, Clock& clock, WatcherPort& port)
    : EventLogWatcher(log, clock, port, ownLastAdapterId_) {}

EventLogWatcher::EventLogWatcher(EventLog& log, Clock& clock, WatcherPort& port,
                                 std::atomic<std::uint8_t>& lastAdapterId)
    : log_(log), clock_(clock), port_(port), lastAdapterId_(lastAdapterId) {}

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

void EventLogWatcher::stop() {
    stopRequested_ = true;
    std::lock_guard lock(eventMutex_);
    if (event_ != nullptr)
        event_->set();
}

void EventLogWatcher::join() {
    if (thread_.joinable())
        thread_.join();
}

void EventLogWatcher::run() {
    exitCode_ = 1;
    known_ = {};
    EventLogHandle h = kNoEventLog;
    if (log_.open("System", h)) {
        if (!recordSpan(log_, h, known_))
            known_ = {};
        log_.close(h);
    }
    seen_ = known_.newest;
    const std::unique_ptr<ChangeEvent> event = log_.createEvent();
    if (!event)
        return;
    // Published so that a stop ends the wait instead of sitting out its five seconds.
    {
        std::lock_guard lock(eventMutex_);
        event_ = event.get();
    }
    watch(*event);
    std::lock_guard lock(eventMutex_);
    event_ = nullptr;
}

void EventLogWatcher::watch(ChangeEvent& event) {
    EventLogHandle h = kNoEventLog;
    if (!log_.open("System", h))
        return;
    for (;;) {
        if (log_.notifyChange(h, event)) {
            if (!waitForChange(event) || !scan(h)) {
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
        if (stopRequested_)
            return false;
        if (!event.reset())
            port_.showMessage(
                {"reset fail ~~~~~ ", kMonitorCaption, MsgButtons::Ok, MsgIcon::None, nullptr});
        if (result != WaitResult::Failed)
            return true;
    }
}

bool EventLogWatcher::scan(EventLogHandle h) {
    RecordSpan span;
    if (!recordSpan(log_, h, span))
        return true;
    // A clear starts the numbering again: numbers that went backwards, or an oldest record
    // older than the one before, mean that every record in the log now came after the last
    // look, whatever numbers it had seen.
    const bool cleared = span.newest < seen_ ||
                         (span.oldest != 0 && known_.oldest != 0 && span.oldest < known_.oldest);
    if (cleared)
        seen_ = span.oldest == 0 ? 0 : span.oldest - 1;
    known_ = span;
    std::uint32_t n = span.newest;
    std::array<std::uint8_t, evrec::kMaxRecord> buffer{};
    for (std::uint32_t steps = 0; n > seen_; ++steps, --n) {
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
                                     std::min<std::size_t>(bytesRead, buffer.size())),
                                 lastAdapterId_);
            if (parsed.kind != RecordKind::Other)
                lastAdapterId_ = parsed.event.adapterId;
            if (parsed.kind == RecordKind::Event) {
                seen_ = n;
                return port_.deliver(parsed.event);
            }
            if (parsed.kind == RecordKind::Ignored) {
                seen_ = n;
                return true;
            }
        }
        if (steps >= watcher::kMaxBackSteps)
            return true;
    }
    return true;
}

} // namespace kov::swapwatch
