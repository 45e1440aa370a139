/*
 * Joins the registry, the System log and the pushed events to one machine. Opening loads both
 * files, applies the driver parameter and then registers for hot-plugs; the destructor takes the
 * registration back. A hot-plug arrives in onHotPlug, becomes a log record on a family-2
 * controller and then a management event. Log changes, power changes and restarts reach the
 * subscribers through the same publish. The subscriber list and the last parameter report each
 * have their own mutex.
 */
#include "emulator/OsServices.h"

#include "emulator/MachineFiles.h"
#include "emulator/MachineState.h"
#include "emulator/Verbs.h"
#include "platform/Power.h"
#include "platform/driver/Endian.h"

#include <algorithm>

namespace kov::emu {
namespace {

// The management event's "Option" for a hot-plug: a safe removal is a plug-out too.
std::uint32_t managementOption(HotPlugKind kind) {
    // Without a default label, compilers that check enum switches can report a new kind;
    // unhandled, it would give 0.
    switch (kind) {
    case HotPlugKind::PluggedIn:
        return 12;
    case HotPlugKind::SafelyRemoved:
    case HotPlugKind::PluggedOut:
        return 13;
    case HotPlugKind::Unstable:
        return 14;
    }
    return 0;
}

} // namespace

std::unique_ptr<OsServices> OsServices::open(Machine& machine, std::string& error) {
    auto registry = RegistryStore::open(machine.dir() / kRegistryFile, error);
    if (!registry)
        return nullptr;
    auto log = SystemEventLog::open(machine.dir() / kSystemLogFile, error);
    if (!log)
        return nullptr;
    // The constructor is private and out of reach for std::make_unique, hence the plain new.
    auto services =
        std::unique_ptr<OsServices>(new OsServices(machine, std::move(registry), std::move(log)));
    // Runs before the registration below, so the port settings are in place when the first
    // hot-plug arrives.
    services->readDriverParameter();
    machine.addHotPlugListener(services.get());
    return services;
}

OsServices::OsServices(Machine& machine, std::unique_ptr<RegistryStore> registry,
                       std::unique_ptr<SystemEventLog> log)
    : machine_(machine), registry_(std::move(registry)), log_(std::move(log)) {}

OsServices::~OsServices() {
    // The machine holds a bare pointer to this object, so it must outlive the object and lose the
    // pointer before the members go.
    machine_.removeHotPlugListener(this);
}

void OsServices::subscribe(ServiceSubscriber* subscriber) {
    std::lock_guard lock(subscribersMutex_);
    // Duplicates are kept: a subscriber added twice gets each event twice, and one unsubscribe
    // removes both entries.
    subscribers_.push_back(subscriber);
}

void OsServices::unsubscribe(ServiceSubscriber* subscriber) {
    std::lock_guard lock(subscribersMutex_);
    std::erase(subscribers_, subscriber);
}

void OsServices::publish(const ServiceEvent& event) {
    // Held during delivery, which makes unsubscribe wait for a running deliver(). For the same
    // reason deliver() must not call subscribe, unsubscribe or publish here: the mutex is not
    // recursive.
    std::lock_guard lock(subscribersMutex_);
    for (ServiceSubscriber* s : subscribers_)
        s->deliver(event);
}

Result OsServices::addRecord(const EventLogEntry& entry) {
    std::uint32_t number = 0;
    Result r = log_->append(entry, &number);
    // Published only once the record is stored, with the number append gave it. A failed append
    // stays silent.
    if (r)
        publish({ServiceEventKind::EventLogChanged, number, 0, 0});
    return r;
}

Result OsServices::clearLog() {
    Result r = log_->clear();
    // Same event kind as for a new record, but with 0 in place of the record number.
    if (r)
        publish({ServiceEventKind::EventLogChanged, 0, 0, 0});
    return r;
}

void OsServices::suspend() {
    // Both go out back to back: publish returns nothing, so a subscriber cannot hold off the
    // suspend.
    publish({ServiceEventKind::Power, static_cast<std::uint32_t>(PowerBroadcast::QuerySuspend)});
    publish({ServiceEventKind::Power, static_cast<std::uint32_t>(PowerBroadcast::Suspend)});
}

void OsServices::resume() {
    publish({ServiceEventKind::Power, static_cast<std::uint32_t>(PowerBroadcast::ResumeAutomatic)});
}

void OsServices::restart() {
    // Each deliver() has returned before the machine restarts.
    publish({ServiceEventKind::EndSession});
    machine_.restart();
    // The driver starts afresh: live settings are gone, only the registry value carries them.
    machine_.resetPortSettings();
    // Has to follow the reset, which would otherwise wipe the settings applied here.
    readDriverParameter();
}

DriverParameterReport OsServices::driverParameter() const {
    std::lock_guard lock(reportMutex_);
    return report_;
}

void OsServices::readDriverParameter() {
    // Starts as Absent, and without a registry value it stays so and no port is touched.
    DriverParameterReport report;
    const auto value = registry_->query(kDriverParameterKey, kDriverParameterValue);
    if (value && value->type != RegistryType::String) {
        report.state = DriverParameterReport::State::Unreadable;
        report.detail = "the value is not a REG_SZ";
    } else if (value) {
        std::string why;
        // The text is parsed as a whole before the first port is set, so a malformed value changes
        // no settings.
        if (const auto params = parseDriverParameter(value->text(), why)) {
            // One value for the whole driver: every controller takes the settings of its ports.
            for (const ControllerConfig& c : machine_.config().controllers)
                for (std::size_t port = 0; port < c.ports.size() && port < 4; ++port) {
                    const DriverPortParameters& p = (*params)[port];
                    // A fresh record, not the port's current one: nothing of the earlier settings
                    // is carried over.
                    PortInfoRecord s;
                    s.NCQEnable = p.NCQEnable;
                    s.PartialEnable = p.PartialEnable;
                    s.SlumberEnable = p.SlumberEnable;
                    s.ICCPartialEnable = p.ICCPartialEnable;
                    s.ICCPartialTimer = p.ICCPartialTimer;
                    s.ICCSlumberEnable = p.ICCSlumberEnable;
                    s.ICCSlumberTimer = p.ICCSlumberTimer;
                    machine_.setPortSettings(c.slot, static_cast<int>(port), s);
                }
            report.state = DriverParameterReport::State::Applied;
        } else {
            report.state = DriverParameterReport::State::Unreadable;
            report.detail = why;
        }
    }
    // Locked for the assignment alone, so driverParameter() does not wait while ports are being
    // set.
    std::lock_guard lock(reportMutex_);
    report_ = report;
}

void OsServices::onHotPlug(const HotPlugEvent& event) {
    const auto& controllers = machine_.config().controllers;
    const auto c =
        std::find_if(controllers.begin(), controllers.end(),
                     [&](const ControllerConfig& cc) { return cc.slot == event.at.slot; });
    // A slot without a controller of this machine gives neither a record nor an event.
    if (c == controllers.end())
        return;
    const auto code = static_cast<std::uint32_t>(event.kind);
    if (c->family == 2) {
        EventLogEntry e;
        // The numeric value of HotPlugKind becomes the event id and the code field below, so
        // renumbering the enum changes what readers of the log see.
        e.eventId = code;
        // A safe removal is Information here and a plug-out a Warning, although both give
        // management option 13.
        e.eventType = static_cast<std::uint16_t>(event.kind == HotPlugKind::PluggedIn ||
                                                         event.kind == HotPlugKind::SafelyRemoved
                                                     ? EventType::Information
                                                     : EventType::Warning);
        e.source = kDriverEventSource;
        e.computer = kMachineComputerName;
        e.strings = {controllerTarget(*c)};
        // Bytes 4 to 39 stay zero, as only five fields are written. Port 2 is stored at offset 40
        // as 02 00 00 00.
        e.data.assign(kHotPlugDataSize, 0);
        storeLe32(e.data.data() + kHotPlugDataSlot, static_cast<std::uint32_t>(event.at.slot));
        storeLe32(e.data.data() + kHotPlugDataPort, static_cast<std::uint32_t>(event.at.port));
        // A family-2 adapter has one device per port: the position is the port.
        storeLe32(e.data.data() + kHotPlugDataPosition, static_cast<std::uint32_t>(event.at.port));
        storeLe32(e.data.data() + kHotPlugDataSubport,
                  static_cast<std::uint32_t>(event.at.subport));
        storeLe32(e.data.data() + kHotPlugDataCode, code);
        // Announces the log change itself, so subscribers hear of the record before the management
        // event, which goes out even if the append fails.
        addRecord(e);
    }
    publish({ServiceEventKind::Management, static_cast<std::uint32_t>(event.at.port),
             static_cast<std::uint32_t>(event.at.subport), managementOption(event.kind)});
}

std::string OsServices::runCommand(const std::string& request) {
    // Qualified, because the plain name would find this member instead of the free function.
    return emu::runCommand(VerbTarget{machine_, this}, request);
}

} // namespace kov::emu
