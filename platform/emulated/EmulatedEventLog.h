#pragma once
// The emulated machine's event logs ("System" only). Change notification: the machine pushes
// a notice for every record written (and for a clear), which signals the events registered
// with notifyChange() on the log's handle until that handle is closed.
#include "platform/EventLog.h"
#include "platform/emulated/ServiceClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kov {

class EmulatedEventLog final : public EventLog {
public:
    explicit EmulatedEventLog(std::shared_ptr<ServiceClient> client);
    ~EmulatedEventLog() override;

    bool open(std::string_view logName, EventLogHandle& log) override;
    void close(EventLogHandle log) override;
    bool numberOfRecords(EventLogHandle log, std::uint32_t& count) override;
    bool oldestRecord(EventLogHandle log, std::uint32_t& number) override;
    std::unique_ptr<ChangeEvent> createEvent() override;
    bool notifyChange(EventLogHandle log, ChangeEvent& event) override;
    ReadRecordResult readRecord(EventLogHandle log, std::uint32_t number,
                                std::span<std::uint8_t> buffer, std::uint32_t& bytesRead,
                                std::uint32_t& needed) override;
    bool clear(EventLogHandle log) override;

private:
    struct OpenLog {
        std::string name;
        std::vector<std::uint64_t> listeners; // of notifyChange
    };
    bool nameOf(EventLogHandle log, std::string& name);
    std::optional<nlohmann::json> info(EventLogHandle log);

    std::shared_ptr<ServiceClient> client_;
    std::mutex mutex_;
    std::map<EventLogHandle, OpenLog> logs_;
    EventLogHandle next_ = 1;
};

} // namespace kov
