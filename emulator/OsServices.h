#pragma once
// The emulated operating system around the machine's driver: the registry, the System event
// log, management events, power broadcasts and the machine restart. The daemon owns one; tests
// make one on an in-process machine. Clients reach it through runCommand() (JSON, as the
// kovraid-emu verbs) and receive pushed events as subscribers.
//
// The emulated driver takes part here as the real one does on its platform: it reads
// "DriverParameter" at start and at every restart, writes a System-log record for every
// hot-plug on a family-2 adapter, and raises a management event for every hot-plug.
#include "emulator/DriverParameter.h"
#include "emulator/Machine.h"
#include "emulator/RegistryStore.h"
#include "emulator/ServiceEvent.h"
#include "emulator/SystemEventLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kov::emu {

// What the driver made of "DriverParameter" at its last start.
struct DriverParameterReport {
    enum class State { Absent, Applied, Unreadable };
    State state = State::Absent;
    std::string detail; // why it could not be read
};

// Names of the driver's records in the System log.
inline constexpr const char* kDriverEventSource = "kovraid4";
inline constexpr const char* kMachineComputerName = "KOVRAID-EMU";
// Binary data of a driver hot-plug record: u32 little-endian fields.
inline constexpr std::size_t kHotPlugDataSize = 56;
inline constexpr std::size_t kHotPlugDataSlot = 0;
inline constexpr std::size_t kHotPlugDataPort = 40;
inline constexpr std::size_t kHotPlugDataPosition = 44;
inline constexpr std::size_t kHotPlugDataSubport = 48;
inline constexpr std::size_t kHotPlugDataCode = 52;

class OsServices final : public HotPlugListener {
public:
    // Opens DIR/registry.json and DIR/System.evt of the machine, applies "DriverParameter" and
    // starts listening to the machine's hot-plugs. nullptr and `error` when a file is damaged.
    static std::unique_ptr<OsServices> open(Machine& machine, std::string& error);
    ~OsServices() override;
    OsServices(const OsServices&) = delete;
    OsServices& operator=(const OsServices&) = delete;

    Machine& machine() { return machine_; }
    RegistryStore& registry() { return *registry_; }
    SystemEventLog& eventLog() { return *log_; }

    // Pushed events. A subscriber is not owned; after unsubscribe() returns no deliver() runs.
    void subscribe(ServiceSubscriber* subscriber);
    void unsubscribe(ServiceSubscriber* subscriber);
    void publish(const ServiceEvent& event);

    // Writes a record to the System log and tells the listeners.
    Result addRecord(const EventLogEntry& entry);
    Result clearLog();

    // Power broadcasts: query-suspend then suspend; resume.
    void suspend();
    void resume();
    // Ends the session of the connected programs, restarts the driver (every configuration
    // sector is read again, the ports take their machine.json settings) and reads
    // "DriverParameter" again. The host is not touched.
    void restart();

    DriverParameterReport driverParameter() const;

    // Runs a verb of the machine or of its services (Verbs.h): the reply as JSON text.
    std::string runCommand(const std::string& request);

    void onHotPlug(const HotPlugEvent& event) override;

private:
    OsServices(Machine& machine, std::unique_ptr<RegistryStore> registry,
               std::unique_ptr<SystemEventLog> log);
    void readDriverParameter();

    Machine& machine_;
    std::unique_ptr<RegistryStore> registry_;
    std::unique_ptr<SystemEventLog> log_;
    std::mutex subscribersMutex_;
    std::vector<ServiceSubscriber*> subscribers_;
    mutable std::mutex reportMutex_;
    DriverParameterReport report_;
};

} // namespace kov::emu
