#include "platform/emulated/EmulatedEventLog.h"

#include "emulator/Hex.h"

#include <condition_variable>

namespace kov {
namespace {

// A manual-reset event. Its state is shared with the notifications that set it, so that an
// event destroyed before its log is closed is never touched afterwards.
struct EventState {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    void set() {
        {
            // The flag changes under the mutex so that a waiter between testing it and going to
            // sleep cannot miss the notification.
            std::lock_guard lock(mutex);
            signalled = true;
        }
        changed.notify_all();
    }
};

class EmulatedChangeEvent final : public ChangeEvent {
public:
    WaitResult wait(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, timeout, [this] { return state->signalled; })
                   ? WaitResult::Signalled
                   : WaitResult::TimedOut;
    }
    bool reset() override {
        std::lock_guard lock(state->mutex);
        state->signalled = false;
        return true;
    }
    void set() override { state->set(); }
    const std::shared_ptr<EventState> state = std::make_shared<EventState>();
};

} // namespace

EmulatedEventLog::EmulatedEventLog(std::shared_ptr<ServiceClient> client)
    : client_(std::move(client)) {}

EmulatedEventLog::~EmulatedEventLog() {
    // Handles are copied out first because close() takes mutex_ itself and erases from logs_,
    // which would deadlock or invalidate the loop.
    std::vector<EventLogHandle> open;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [h, log] : logs_)
            open.push_back(h);
    }
    for (EventLogHandle h : open)
        close(h);
}

bool EmulatedEventLog::open(std::string_view logName, EventLogHandle& log) {
    log = kNoEventLog;
    if (!client_->callOk({{"verb", "eventlog-info"}, {"log", logName}}))
        return false;
    std::lock_guard lock(mutex_);
    log = next_++;
    logs_[log] = {std::string(logName), {}};
    return true;
}

void EmulatedEventLog::close(EventLogHandle log) {
    std::vector<std::uint64_t> listeners;
    {
        std::lock_guard lock(mutex_);
        const auto it = logs_.find(log);
        if (it == logs_.end())
            return;
        // Taking the ids out lets unlisten() run without mutex_ held. A second close of the same
        // handle finds no entry and returns above.
        listeners = std::move(it->second.listeners);
        logs_.erase(it);
    }
    for (std::uint64_t id : listeners)
        client_->unlisten(id);
}

bool EmulatedEventLog::nameOf(EventLogHandle log, std::string& name) {
    std::lock_guard lock(mutex_);
    const auto it = logs_.find(log);
    if (it == logs_.end())
        return false;
    name = it->second.name;
    return true;
}

std::optional<nlohmann::json> EmulatedEventLog::info(EventLogHandle log) {
    std::string name;
    if (!nameOf(log, name))
        return std::nullopt;
    auto reply = client_->callOk({{"verb", "eventlog-info"}, {"log", name}});
    // On this non-const object a missing key yields null, which fails the type test. Callers rely
    // on both fields being unsigned numbers.
    if (!reply || !(*reply)["count"].is_number_unsigned() ||
        !(*reply)["oldest"].is_number_unsigned())
        return std::nullopt;
    return reply;
}

bool EmulatedEventLog::numberOfRecords(EventLogHandle log, std::uint32_t& count) {
    const auto reply = info(log);
    if (!reply)
        return false;
    count = (*reply)["count"].get<std::uint32_t>();
    return true;
}

bool EmulatedEventLog::oldestRecord(EventLogHandle log, std::uint32_t& number) {
    const auto reply = info(log);
    if (!reply)
        return false;
    number = (*reply)["oldest"].get<std::uint32_t>();
    return true;
}

std::unique_ptr<ChangeEvent> EmulatedEventLog::createEvent() {
    return std::make_unique<EmulatedChangeEvent>();
}

bool EmulatedEventLog::notifyChange(EventLogHandle log, ChangeEvent& event) {
    // An event made by another ChangeEvent implementation gives null here and is refused.
    const auto* ours = dynamic_cast<EmulatedChangeEvent*>(&event);
    std::string name;
    if (!ours || !nameOf(log, name))
        return false;
    const std::uint64_t id = client_->listen([state = ours->state](const emu::ServiceEvent& e) {
        if (e.kind == emu::ServiceEventKind::EventLogChanged)
            state->set();
    });
    if (id == 0)
        return false;
    // The lock was free during listen(), so close() may have run without seeing this id; it must
    // then be removed here.
    std::lock_guard lock(mutex_);
    const auto it = logs_.find(log);
    if (it == logs_.end()) { // closed meanwhile
        client_->unlisten(id);
        return false;
    }
    it->second.listeners.push_back(id);
    return true;
}

ReadRecordResult EmulatedEventLog::readRecord(EventLogHandle log, std::uint32_t number,
                                              std::span<std::uint8_t> buffer,
                                              std::uint32_t& bytesRead, std::uint32_t& needed) {
    bytesRead = 0;
    needed = 0;
    std::string name;
    if (!nameOf(log, name))
        return ReadRecordResult::Failed;
    const auto reply =
        client_->callOk({{"verb", "eventlog-read"}, {"log", name}, {"number", number}});
    std::vector<std::uint8_t> record;
    if (!reply || !(*reply)["record"].is_string() ||
        !emu::fromHex((*reply)["record"].get<std::string>(), record) || record.empty())
        return ReadRecordResult::Failed;
    // A 200-byte record with a 128-byte buffer copies nothing and sets needed to 200; with 256
    // bytes, bytesRead is 200 and needed stays 0.
    if (record.size() > buffer.size()) {
        needed = static_cast<std::uint32_t>(record.size());
        return ReadRecordResult::BufferTooSmall;
    }
    std::copy(record.begin(), record.end(), buffer.begin());
    bytesRead = static_cast<std::uint32_t>(record.size());
    return ReadRecordResult::Ok;
}

bool EmulatedEventLog::clear(EventLogHandle log) {
    std::string name;
    return nameOf(log, name) && client_->callOk({{"verb", "eventlog-clear"}, {"log", name}});
}

} // namespace kov
