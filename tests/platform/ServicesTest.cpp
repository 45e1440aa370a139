// The platform services of the emulated machine (registry, event log, management events,
// power and restart) through both transports: in-process, and over the daemon's socket.
#include "emulator/OsServices.h"
#include "emulator/Server.h"
#include "platform/EventLogRecord.h"
#include "platform/emulated/EmulatedPlatform.h"
#include "platform/emulated/MachineConnection.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/ServiceRecorders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace kov::test {
namespace {

using emu::DiskAddress;

// Each test runs once per value, so both ways to the services must give the same results.
enum class Transport { InProcess, Socket };

constexpr const char* kDeviceKey =
    "System\\CurrentControlSet\\Services\\kovraid4\\Parameters\\Device";
// Each section holds four numbers, one per port, so this turns NCQEnable on for ports 0 and 1 and
// sets everything else to 0.
constexpr const char* kNcqOnPorts01 =
    "PartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 ICCPartialEnable= 0 0 0 0 "
    "ICCPartialTimer= 0 0 0 0 ICCSlumberEnable= 0 0 0 0 ICCSlumberTimer= 0 0 0 0 "
    "NCQEnable= 1 1 0 0 ";
// The sections stand in another order than above and the text has no final space; the driver must
// still read it. Port 1 gets ICCSlumberEnable 1 and ICCSlumberTimer 30.
constexpr const char* kSlumberTimerOnPort1 =
    "NCQEnable= 0 0 0 0 PartialEnable= 0 0 0 0 SlumberEnable= 0 0 0 0 ICCPartialEnable= 0 0 0 0 "
    "ICCPartialTimer= 0 0 0 0 ICCSlumberEnable= 0 1 0 0 ICCSlumberTimer= 0 30 0 0";

// "mixed": an R4 controller in slot 2 (port multiplier on port 0) and an R2 in slot 3
// ("\Device\Scsi\KovRaid22").
class Services : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_.ok());
        start();
    }
    void TearDown() override { stop(); }

    // Opens the services on the existing machine, so a stop() followed by start() acts as a fresh
    // start of the driver with the registry kept. An ASSERT here leaves only this function, which
    // is why the check of platform_ comes last.
    void start() {
        std::string error;
        services_ = emu::OsServices::open(m_.machine(), error);
        ASSERT_TRUE(services_) << error;
        if (GetParam() == Transport::Socket) {
            server_ = std::make_unique<emu::Server>(m_.machine());
            server_->setServices(services_.get());
            // Listening begins before the thread and the connection, so connectPlatform finds a
            // socket to connect to.
            ASSERT_TRUE(server_->listen(machineSocketPath(m_.dir()), error)) << error;
            thread_ = std::thread([this] { server_->run(); });
            platform_ = connectPlatform(m_.dir(), error);
        } else {
            platform_ = inProcessPlatform(*services_);
        }
        ASSERT_TRUE(platform_) << error;
    }
    // Takes things down from the user's end: first the platform, then the server, whose stop()
    // lets run() return so that the thread can be joined. The server goes before the services
    // because it holds a plain pointer to them. Each step copes with a part that is absent, so
    // this also works after a start() that failed midway or in-process, where there is no server
    // or thread.
    void stop() {
        platform_.reset();
        if (server_)
            server_->stop();
        if (thread_.joinable())
            thread_.join();
        server_.reset();
        services_.reset();
    }

    Registry& registry() { return *platform_->registry; }
    EventLog& log() { return *platform_->eventLog; }

    // Goes through the setup steps in order, then connects. The steps are checked with EXPECT, so
    // a failure does not end the function; callers assert the returned connection themselves.
    std::unique_ptr<ManagementConnection> connectManagement() {
        ManagementEvents& me = *platform_->managementEvents;
        EXPECT_EQ(me.initialize(), 0u);
        EXPECT_TRUE(me.initializeSecurity());
        EXPECT_TRUE(me.createLocator());
        return me.connectServer("\\\\.\\ROOT\\WMI");
    }

    // Looks the controller up by slot, not by its place in the list. An unknown slot fails the
    // test and yields an empty status; a port out of range throws from at().
    emu::PortStatus portStatus(int slot, int port) {
        for (const auto& c : m_.machine().status().controllers)
            if (c.slot == slot)
                return c.ports.at(static_cast<std::size_t>(port));
        ADD_FAILURE() << "no slot " << slot;
        return {};
    }

    // Only writes the registry value. The driver reads it at its next start, so a test must
    // restart the services or reboot to see an effect.
    void setDriverParameter(const std::string& text) {
        RegistryKey key = kNoRegistryKey;
        ASSERT_TRUE(registry().createKey(kDeviceKey, key));
        EXPECT_TRUE(registry().setValue(key, "DriverParameter", RegistryValue::string(text)));
        registry().closeKey(key);
    }

    // Reads one record and parses only the bytes reported as read, not the whole buffer. It fits
    // records of up to 1024 bytes; a larger one fails the first check.
    EventLogEntry record(EventLogHandle h, std::uint32_t number) {
        std::vector<std::uint8_t> buffer(1024);
        std::uint32_t read = 0, needed = 0;
        EXPECT_EQ(log().readRecord(h, number, buffer, read, needed), ReadRecordResult::Ok);
        std::string why;
        const auto e = readEventLogRecord(std::span(buffer).first(read), why);
        EXPECT_TRUE(e) << why;
        return e.value_or(EventLogEntry{});
    }

    EmulatedMachine m_{"mixed"};
    std::unique_ptr<emu::OsServices> services_;
    std::unique_ptr<emu::Server> server_;
    std::thread thread_;
    std::unique_ptr<EmulatedPlatform> platform_;
};

TEST_P(Services, RegistryKeysAndValues) {
    RegistryKey key = kNoRegistryKey;
    KeyDisposition how{};
    EXPECT_FALSE(registry().openKey("Software\\Kov RAID Software", key));
    ASSERT_TRUE(registry().createKey("Software\\Kov RAID Software", key, &how));
    EXPECT_EQ(how, KeyDisposition::CreatedNew);
    RegistryKey again = kNoRegistryKey;
    // Key names ignore case as well, so this opens the key made above instead of creating a second
    // one, and both handles see the same values.
    ASSERT_TRUE(registry().createKey("SOFTWARE\\kov raid software", again, &how));
    EXPECT_EQ(how, KeyDisposition::OpenedExisting);

    ASSERT_TRUE(registry().setValue(key, "Sync Start", RegistryValue::dword(1)));
    ASSERT_TRUE(registry().setValue(key, "Label", RegistryValue::string("abc")));
    RegistryValue v;
    ASSERT_TRUE(registry().queryValue(again, "SYNC START", v)); // names ignore case
    std::uint32_t n = 0;
    EXPECT_TRUE(v.number(n));
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(registry().queryValue(key, "label", v));
    EXPECT_EQ(v.type, RegistryType::String);
    EXPECT_EQ(v.data.size(), 4u); // the terminating zero counts
    EXPECT_EQ(v.text(), "abc");

    EXPECT_TRUE(registry().deleteValue(key, "Label"));
    EXPECT_FALSE(registry().queryValue(key, "Label", v));
    // The value is already gone, and deleting a missing value reports failure.
    EXPECT_FALSE(registry().deleteValue(key, "Label"));

    RegistryKey child = kNoRegistryKey, software = kNoRegistryKey;
    ASSERT_TRUE(registry().createKey("Software\\Kov RAID Software\\Child", child));
    ASSERT_TRUE(registry().openKey("Software", software));
    EXPECT_FALSE(registry().deleteSubKey(software, "Kov RAID Software")); // has a subkey
    // Once the child is gone the parent can be deleted, even though key and again are still open
    // on it.
    EXPECT_TRUE(registry().deleteSubKey(key, "Child"));
    EXPECT_TRUE(registry().deleteSubKey(software, "Kov RAID Software"));
    EXPECT_FALSE(registry().openKey("Software\\Kov RAID Software", child));
    // The handle was not closed, but its key no longer exists, so a write through it must fail
    // rather than bring the key back.
    EXPECT_FALSE(registry().setValue(key, "Sync Start", RegistryValue::dword(0))); // deleted

    registry().closeKey(software);
    EXPECT_FALSE(registry().queryValue(software, "x", v)); // a closed handle
}

TEST_P(Services, RegistryWriteFailureKeepsTheOldValue) {
    RegistryKey key = kNoRegistryKey;
    ASSERT_TRUE(registry().createKey("Software\\Kov RAID Software", key));
    ASSERT_TRUE(registry().setValue(key, "Sync Start", RegistryValue::dword(0)));
    // The failure is set on the services themselves, behind the transport, so the socket must
    // carry the refusal back to the caller.
    services_->registry().failWrites(true);
    EXPECT_FALSE(registry().setValue(key, "Sync Start", RegistryValue::dword(1)));
    EXPECT_FALSE(registry().deleteValue(key, "Sync Start"));
    RegistryKey other = kNoRegistryKey;
    EXPECT_FALSE(registry().createKey("Software\\Other", other));
    services_->registry().failWrites(false);
    RegistryValue v;
    // Starts at 9 so that the 0 checked below can only come from the stored value.
    std::uint32_t n = 9;
    ASSERT_TRUE(registry().queryValue(key, "Sync Start", v));
    EXPECT_TRUE(v.number(n));
    EXPECT_EQ(n, 0u);
    // The refused creation must not have left an empty key behind.
    EXPECT_FALSE(registry().openKey("Software\\Other", other));
}

TEST_P(Services, EventLogReadsRecordsByNumber) {
    EventLogHandle h = kNoEventLog;
    EXPECT_FALSE(log().open("Application", h));
    ASSERT_TRUE(log().open("System", h));
    // Both start at 9, so the zeros expected from an empty log must have been written by the
    // calls.
    std::uint32_t count = 9, oldest = 9;
    ASSERT_TRUE(log().numberOfRecords(h, count));
    ASSERT_TRUE(log().oldestRecord(h, oldest));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(oldest, 0u);

    EventLogEntry first;
    first.source = "Service Control Manager";
    first.strings = {"one"};
    EventLogEntry big = first;
    big.data.assign(2000, 0xAB); // longer than the watcher's 1024-byte buffer
    ASSERT_TRUE(services_->addRecord(first));
    ASSERT_TRUE(services_->addRecord(big));
    ASSERT_TRUE(log().numberOfRecords(h, count));
    ASSERT_TRUE(log().oldestRecord(h, oldest));
    EXPECT_EQ(count, 2u);
    // Record numbers begin at 1, so 0 as the oldest number means that the log is empty.
    EXPECT_EQ(oldest, 1u);

    const EventLogEntry one = record(h, 1);
    EXPECT_EQ(one.recordNumber, 1u);
    EXPECT_EQ(one.strings, first.strings);
    // The buffer is filled with a pattern and read starts at 7, so a partial copy or an untouched
    // count would show.
    std::vector<std::uint8_t> buffer(1024, 0x55);
    std::uint32_t read = 7, needed = 0;
    EXPECT_EQ(log().readRecord(h, 2, buffer, read, needed), ReadRecordResult::BufferTooSmall);
    // The caller learns the size of the whole record and could try again with a buffer that large.
    EXPECT_EQ(needed, composeEventLogRecord(big).size());
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(1024, 0x55)); // nothing copied
    // There is no record 3: this is a failure, not a matter of buffer size.
    EXPECT_EQ(log().readRecord(h, 3, buffer, read, needed), ReadRecordResult::Failed);

    ASSERT_TRUE(log().clear(h));
    ASSERT_TRUE(log().numberOfRecords(h, count));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(services_->addRecord(first));
    EXPECT_EQ(record(h, 1).recordNumber, 1u); // numbering starts again after a clear
    log().close(h);
    // A closed handle is refused, as in the registry.
    EXPECT_FALSE(log().numberOfRecords(h, count));
}

TEST_P(Services, ChangeNotificationWakesTheWatcherUntilTheLogIsClosed) {
    EventLogHandle watched = kNoEventLog, witness = kNoEventLog;
    ASSERT_TRUE(log().open("System", watched));
    ASSERT_TRUE(log().open("System", witness));
    auto event = log().createEvent();
    auto witnessEvent = log().createEvent();
    ASSERT_TRUE(event && witnessEvent);
    ASSERT_TRUE(log().notifyChange(watched, *event));
    ASSERT_TRUE(log().notifyChange(witness, *witnessEvent));
    // A wait of 0 ms only asks for the state: asking to be notified does not itself signal the
    // event.
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::TimedOut);

    // Written from a second thread, so the wait can already be under way when the signal comes.
    std::thread writer([this] { services_->addRecord(EventLogEntry{}); });
    EXPECT_EQ(event->wait(kEventDeadline), WaitResult::Signalled);
    writer.join();
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::Signalled); // manual reset
    EXPECT_TRUE(event->reset());
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::TimedOut);
    // Its owner sets it too, to end a wait.
    event->set();
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::Signalled);
    EXPECT_TRUE(event->reset());

    // Once its log is closed the event is signalled no more; the witness, notified by the same
    // delivery, shows that the notice has gone out.
    log().close(watched);
    // The first record signalled the witness too. Without this reset its wait below would end at
    // once and prove nothing about the second record.
    ASSERT_TRUE(witnessEvent->reset());
    ASSERT_TRUE(services_->addRecord(EventLogEntry{}));
    EXPECT_EQ(witnessEvent->wait(kEventDeadline), WaitResult::Signalled);
    EXPECT_EQ(event->wait(std::chrono::milliseconds(0)), WaitResult::TimedOut);

    // An event destroyed before its log is closed is left alone.
    witnessEvent.reset();
    ASSERT_TRUE(services_->addRecord(EventLogEntry{}));
    log().close(witness);
}

TEST_P(Services, HotPlugOnR2WritesTheDriverRecordAndRaisesTheManagementEvent) {
    auto conn = connectManagement();
    ASSERT_TRUE(conn);
    RecordingSink sink;
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", sink));
    EventLogHandle h = kNoEventLog;
    ASSERT_TRUE(log().open("System", h));
    ASSERT_TRUE(services_->addRecord(EventLogEntry{})); // another program's record first

    // One action on the disk, the code expected in the driver's log record and the option expected
    // in the management event. The two numbers are separate: the first step gives code 10 but
    // option 13.
    struct Step {
        std::function<emu::Result()> act;
        std::uint8_t code;
        std::int32_t option;
    };
    emu::Machine& m = m_.machine();
    // Slot 3, port 2, subport 0: a disk on the R2 controller, the one that also writes log
    // records.
    const DiskAddress at{3, 2, 0};
    const std::vector<Step> steps{
        {[&] { return m.unplug(at, true); }, 10, 13},
        {[&] { return m.plug(at); }, 12, 12},
        {[&] { return m.unplug(at, false); }, 13, 13},
        {[&] { return m.makeUnstable(at); }, 14, 14},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(steps[i].act());
        // The unrelated record took number 1, so step 0 is record 2 and step 3 is record 5.
        // Reading straight after the action also shows that the record is written before the
        // action returns.
        const EventLogEntry e = record(h, static_cast<std::uint32_t>(i + 2));
        ASSERT_EQ(e.strings.size(), 1u);
        EXPECT_EQ(e.strings[0], "\\Device\\Scsi\\KovRaid22");
        EXPECT_EQ(e.source, "kovraid4");
        // The size is asserted first because the checks below index into the data.
        ASSERT_EQ(e.data.size(), emu::kHotPlugDataSize);
        EXPECT_EQ(e.data[44], 2); // device position
        EXPECT_EQ(e.data[52], steps[i].code);
    }
    // Events arrive on another thread, as the thread check below confirms, so the test has to wait
    // for them before it compares.
    const auto calls = sink.waitFor(steps.size());
    ASSERT_EQ(calls.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_TRUE(calls[i].read);
        EXPECT_EQ(calls[i].port, 2);
        EXPECT_EQ(calls[i].subport, 0);
        EXPECT_EQ(calls[i].option, steps[i].option);
        EXPECT_NE(calls[i].thread, std::this_thread::get_id());
    }
    conn->cancelAsyncCall(sink);
}

TEST_P(Services, HotPlugOnR4RaisesOnlyTheManagementEvent) {
    auto conn = connectManagement();
    ASSERT_TRUE(conn);
    RecordingSink sink;
    // The language name, keywords and class name are matched without regard to case, and extra
    // spaces are accepted.
    ASSERT_TRUE(conn->execNotificationQueryAsync("wql", "select *  from   KOV_WMI_EVENT", sink));
    // Subport 1 is a disk behind the port multiplier on port 0, so the event must carry both
    // numbers.
    ASSERT_TRUE(m_.machine().unplug({2, 0, 1}, false));
    const auto calls = sink.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, 0);
    EXPECT_EQ(calls[0].subport, 1);
    EXPECT_EQ(calls[0].option, 13);
    // The event has arrived by now, and the log is still empty: for this controller the driver
    // writes no record.
    EXPECT_EQ(services_->eventLog().count(), 0u);
}

TEST_P(Services, ManagementRefusesOtherNamespacesQueriesAndProperties) {
    ManagementEvents& me = *platform_->managementEvents;
    EXPECT_FALSE(me.connectServer("\\\\.\\ROOT\\CIMV2"));
    auto conn = connectManagement();
    ASSERT_TRUE(conn);
    RecordingSink cancelled, kept;
    // The query language and the event class are checked separately: each of these two calls has
    // one of them wrong.
    EXPECT_FALSE(conn->execNotificationQueryAsync("SQL", "SELECT * FROM Kov_WMI_Event", kept));
    EXPECT_FALSE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Other_Event", kept));
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", kept));
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", cancelled));
    conn->cancelAsyncCall(cancelled);
    ASSERT_TRUE(m_.machine().unplug({3, 1, 0}, false));
    ASSERT_EQ(kept.waitFor(1).size(), 1u);
    EXPECT_EQ(cancelled.count(), 0u);

    // Asks the event for a property it does not have. The call comes on the delivering thread,
    // hence the atomics; unknownRead starts as true so that false can only come from the refused
    // read, and done shows that the call took place at all.
    struct Probe final : ManagementEventSink {
        SinkStatus indicate(std::span<const ManagementObject* const> objects) override {
            std::int32_t v = 0;
            unknownRead = objects[0]->getInt32("Port", v);
            done = true;
            return SinkStatus::Ok;
        }
        std::atomic<bool> unknownRead{true}, done{false};
    } probe;
    RecordingSink after; // subscribed after the probe, so called after it
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", probe));
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", after));
    ASSERT_TRUE(m_.machine().plug({3, 1, 0}));
    // When this sink has its event the probe has had its own, so the results can be checked
    // without a separate wait.
    ASSERT_EQ(after.waitFor(1).size(), 1u);
    conn->cancelAsyncCall(probe);
    EXPECT_TRUE(probe.done);
    EXPECT_FALSE(probe.unknownRead);
}

TEST_P(Services, PowerBroadcastsAndRestartReachTheListeners) {
    RecordingPowerListener listener;
    auto subscription = platform_->power->listen(listener);
    ASSERT_TRUE(subscription);
    services_->suspend();
    services_->resume();
    // Suspending sends 0 and 4, and resuming sends 18; the second listener below, which hears only
    // a resume, gets 18 first.
    EXPECT_EQ(listener.waitForCodes(3), (std::vector<std::uint32_t>{0, 4, 18}));

    EXPECT_TRUE(platform_->power->enableShutdownPrivilege());
    setDriverParameter(kSlumberTimerOnPort1);
    // The parameter is in the registry, but the running driver still uses the old setting until
    // the restart.
    EXPECT_EQ(portStatus(3, 1).settings.ICCSlumberTimer, 0);
    ASSERT_TRUE(platform_->power->reboot());
    EXPECT_EQ(listener.waitForEndSessions(1), 1);
    for (std::thread::id t : listener.threads())
        EXPECT_NE(t, std::this_thread::get_id());
    // The driver came back and read its parameters again.
    EXPECT_EQ(portStatus(3, 1).settings.ICCSlumberTimer, 30);
    EXPECT_EQ(portStatus(3, 1).settings.ICCSlumberEnable, 1);
    // The text gave 30 to port 1 only, so the neighbouring port stays at 0.
    EXPECT_EQ(portStatus(3, 2).settings.ICCSlumberTimer, 0);
    // The controller's device name can be looked up again after the restart.
    std::array<char, 64> target{};
    EXPECT_TRUE(platform_->deviceIo->queryDosDevice("Scsi3:", target));

    // A subscription destroyed hears nothing more; the other, told in the same order, shows
    // that the broadcast has gone out.
    RecordingPowerListener later;
    auto second = platform_->power->listen(later);
    subscription.reset();
    services_->resume();
    EXPECT_EQ(later.waitForCodes(1), std::vector<std::uint32_t>{18});
    // Still three codes: the second resume did not reach the listener whose subscription was
    // destroyed.
    EXPECT_EQ(listener.waitForCodes(3).size(), 3u);
}

TEST_P(Services, DriverParameterIsReadAtStartAndABadValueChangesNothing) {
    setDriverParameter(kNcqOnPorts01);
    // The value outlives the services object, and the new one must find and apply it on opening.
    stop();
    start();
    EXPECT_EQ(services_->driverParameter().state, emu::DriverParameterReport::State::Applied);
    EXPECT_EQ(portStatus(2, 0).settings.NCQEnable, 1);
    EXPECT_EQ(portStatus(2, 1).settings.NCQEnable, 1);

    // The text asks for NCQEnable 0, but it is rejected as a whole, so port 0 keeps the 1 from the
    // earlier start instead of taking over the one readable section.
    setDriverParameter("NCQEnable= 0 0 0 0 "); // six sections missing
    ASSERT_TRUE(platform_->power->reboot());
    const auto report = services_->driverParameter();
    EXPECT_EQ(report.state, emu::DriverParameterReport::State::Unreadable);
    // The report names a missing section, so a reader can tell what is wrong with the text.
    EXPECT_NE(report.detail.find("PartialEnable="), std::string::npos) << report.detail;
    EXPECT_EQ(portStatus(2, 0).settings.NCQEnable, 1);
    // The status command must give the same state as the direct call, here as a word in JSON.
    const auto status = nlohmann::json::parse(services_->runCommand(R"({"verb":"status"})"));
    EXPECT_EQ(status["status"]["driverParameter"]["state"], "unreadable");
}

INSTANTIATE_TEST_SUITE_P(Both, Services, ::testing::Values(Transport::InProcess, Transport::Socket),
                         [](const auto& p) {
                             // Names the two runs, so a failing test shows which transport it
                             // used.
                             return p.param == Transport::InProcess ? "InProcess" : "Socket";
                         });

} // namespace
} // namespace kov::test
