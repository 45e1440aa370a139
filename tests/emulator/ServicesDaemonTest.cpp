// The machine's operating-system services on a real daemon process: durability across a
// SIGKILL, subscribers that die or stop reading, and the kovraid-emu verbs end to end.
#include "emulator/EventStream.h"
#include "emulator/OsServices.h"
#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "platform/EventLogRecord.h"
#include "platform/MachineWaits.h"
#include "platform/emulated/EmulatedPlatform.h"
#include "platform/emulated/MachineConnection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/ServiceRecorders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kov::test {
namespace {

// A kovraid-emu process with its standard output (and, when asked, its errors) on a pipe.
class Child : public ChildProcess {
public:
    explicit Child(std::vector<std::string> args, bool errorsToo = false)
        : ChildProcess(withProgram(std::move(args)), errorsToo) {}

private:
    // The arguments come by value so that the program's path can be put in front of them without
    // touching the caller's list; ChildProcess is handed the whole command line, program first.
    static std::vector<std::string> withProgram(std::vector<std::string> args) {
        args.insert(args.begin(), KOVRAID_EMU_PATH);
        return args;
    }
};

struct CliResult {
    int status = -1;
    std::string output;
};

// Runs one verb to its end and returns its exit status with all it printed. The machine option
// goes in front of the verb, so {"status"} runs as "--machine DIR status".
CliResult cli(const std::filesystem::path& dir, std::vector<std::string> args,
              bool errorsToo = false) {
    args.insert(args.begin(), {"--machine", dir.string()});
    Child c(args, errorsToo);
    CliResult r;
    // The output is drained before the exit is waited for. The other way round, a verb that prints
    // more than the pipe holds would block in its write and never exit.
    r.output = c.rest();
    r.status = c.wait();
    return r;
}

// A daemon process serving the machine of an EmulatedMachine's directory.
class Daemon {
public:
    explicit Daemon(const std::filesystem::path& dir)
        : child_(std::make_unique<Child>(std::vector<std::string>{"serve", dir.string()})) {
        // Blocks until the daemon's first line, so a test that goes on knows that it is serving. A
        // constructor cannot use ASSERT_*, which returns from the function, so the outcome is kept
        // for started().
        started_ = child_->line().starts_with("serving");
    }
    bool started() const { return started_; }
    // SIGKILL cannot be caught, so the daemon gets no chance to write anything out on its way
    // down. The wait makes sure that the process is gone before a test starts another on the same
    // directory.
    void kill9() {
        child_->signal(SIGKILL);
        child_->wait();
    }

private:
    std::unique_ptr<Child> child_;
    bool started_ = false;
};

TEST(ServicesDaemon, AConfirmedSetSurvivesKillingTheDaemon) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    {
        Daemon daemon(m.dir());
        ASSERT_TRUE(daemon.started());
        std::string error;
        auto p = connectPlatform(m.dir(), error);
        ASSERT_TRUE(p) << error;
        RegistryKey key = kNoRegistryKey;
        ASSERT_TRUE(p->registry->createKey("Software\\Kov RAID Software", key));
        // One value is overwritten with 0 to 19, so reading anything but 19 later means that a set
        // reported as done was lost. The second value, set once, shows that the last write of all
        // was kept too.
        for (std::uint32_t i = 0; i < 20; ++i)
            ASSERT_TRUE(p->registry->setValue(key, "Sync Start", RegistryValue::dword(i)));
        ASSERT_TRUE(p->registry->setValue(key, "SourceDevice 1", RegistryValue::dword(3)));
        daemon.kill9();
        // Reconnects after the daemon is back.
        Daemon again(m.dir());
        ASSERT_TRUE(again.started());
        RegistryValue v;
        std::uint32_t n = 0;
        // The platform and the key both date from the first daemon and are used here without being
        // opened again.
        ASSERT_TRUE(p->registry->queryValue(key, "Sync Start", v));
        EXPECT_TRUE(v.number(n));
        EXPECT_EQ(n, 19u);
        ASSERT_TRUE(p->registry->queryValue(key, "SourceDevice 1", v));
        EXPECT_TRUE(v.number(n));
        EXPECT_EQ(n, 3u);
    }
    EXPECT_FALSE(std::filesystem::exists(m.dir() / "registry.json.tmp"));
}

// A daemon stopped with SIGSTOP: every wait of a program on it ends after the request bound
// with a clear reason, and a lost link is not waited on again.
TEST(ServicesDaemon, AStoppedDaemonEndsEveryWaitWithinTheBound) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    Child daemon({"serve", m.dir().string()});
    ASSERT_TRUE(daemon.line().starts_with("serving"));
    ::setenv(kRequestTimeoutVariable, "0.3", 1);
    // The bound was put into the environment after the daemon started, so it governs this process
    // and the verbs run below, which inherit it, but not the daemon.
    std::string error;
    auto p = connectPlatform(m.dir(), error);
    ASSERT_TRUE(p) << error;
    std::array<char, 64> target{};
    // This query and the key are made while the daemon still runs, so the failures further down
    // can only come from its being stopped.
    ASSERT_TRUE(p->deviceIo->queryDosDevice("Scsi0:", target));
    RegistryKey key = kNoRegistryKey;
    ASSERT_TRUE(p->registry->createKey("Software\\Kov RAID Software", key));

    ASSERT_TRUE(daemon.stop());
    const std::string silent = "the machine did not answer within 0.3 s";
    EXPECT_FALSE(p->deviceIo->queryDosDevice("Scsi0:", target));
    EXPECT_EQ(p->deviceIo->lostReason(), silent);
    EXPECT_EQ(p->deviceIo->open("\\\\.\\Scsi0:", Access::ReadWrite), kInvalidHandle);
    EXPECT_FALSE(p->registry->setValue(key, "Sync Start", RegistryValue::dword(1)));
    EXPECT_FALSE(p->registry->setValue(key, "Sync Start", RegistryValue::dword(2)));
    // New connections: the programs' and the command line's.
    EXPECT_EQ(connectMachine(m.dir(), error), nullptr);
    EXPECT_EQ(error, silent);
    for (const char* verb : {"status", "watch"}) {
        // Standard error is captured as well, since the reason is looked for in whatever the verb
        // prints.
        const CliResult r = cli(m.dir(), {verb}, true);
        EXPECT_EQ(r.status, 1) << verb;
        EXPECT_NE(r.output.find(silent), std::string::npos) << verb << ": " << r.output;
    }
    ::unsetenv(kRequestTimeoutVariable);

    // Continued, it answers new connections again; what it was left doing is done.
    daemon.signal(SIGCONT);
    // A new platform is needed because the links of the old one stay lost. The short bound has
    // been removed by now, so a slow resumption does not fail the connection.
    auto again = connectPlatform(m.dir(), error);
    ASSERT_TRUE(again) << error;
    EXPECT_TRUE(again->deviceIo->queryDosDevice("Scsi0:", target));
}

TEST(ServicesDaemon, DamagedFilesAreRefusedAndLeftAsTheyAre) {
    // The first file is well-formed JSON, so parsing alone would not stop the daemon; its path
    // decodes to "Software", four backslashes and "x". The second is 64 bytes of the letter x in
    // place of an event log.
    const std::vector<std::pair<std::string, std::string>> files{
        {"registry.json", R"({"keys": [{"path": "Software\\\\\\\\x"}]})"},
        {"System.evt", std::string(64, 'x')},
    };
    for (const auto& [name, contents] : files) {
        // Each file gets a machine of its own, so the refusal can only be due to that one file.
        EmulatedMachine m("r2-small");
        ASSERT_TRUE(m.ok());
        std::ofstream(m.dir() / name, std::ios::binary) << contents;
        Child serve({"serve", m.dir().string()});
        EXPECT_EQ(serve.wait(), 1) << name;
        std::ifstream in(m.dir() / name, std::ios::binary);
        // Compared byte for byte in binary mode: a start that fails must not repair, truncate or
        // replace the file it refused.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents) << name;
    }
}

TEST(ServicesDaemon, PlugOnR2GivesARecordAndAManagementEventToAnotherProgram) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    Daemon daemon(m.dir());
    ASSERT_TRUE(daemon.started());
    std::string error;
    auto p = connectPlatform(m.dir(), error);
    ASSERT_TRUE(p) << error;
    auto conn = p->managementEvents->connectServer("\\\\.\\ROOT\\WMI");
    ASSERT_TRUE(conn);
    RecordingSink sink;
    // The query and the change notification are both in place before the first verb runs, so
    // neither can miss what the verbs cause.
    ASSERT_TRUE(conn->execNotificationQueryAsync("WQL", "SELECT * FROM Kov_WMI_Event", sink));
    EventLogHandle h = kNoEventLog;
    ASSERT_TRUE(p->eventLog->open("System", h));
    auto changed = p->eventLog->createEvent();
    ASSERT_TRUE(p->eventLog->notifyChange(h, *changed));

    EXPECT_EQ(cli(m.dir(), {"unplug", "0", "1"}).status, 0);
    // An unrelated record between the two cable changes. It makes the log unplug 1, Disk 2, plug
    // 3, and must give no management event, hence two calls to the sink below but three records.
    EXPECT_EQ(cli(m.dir(), {"eventlog", "add", "--source", "Disk", "--id", "51", "other"}).status,
              0);
    EXPECT_EQ(cli(m.dir(), {"plug", "0", "1"}).status, 0);
    EXPECT_EQ(changed->wait(kEventDeadline), WaitResult::Signalled);

    const auto calls = sink.waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].option, 13);
    EXPECT_EQ(calls[1].option, 12);
    EXPECT_EQ(calls[1].port, 1);
    // No subport was given on the command line, so this also checks that it defaults to 0.
    EXPECT_EQ(calls[1].subport, 0);

    std::uint32_t count = 0;
    ASSERT_TRUE(p->eventLog->numberOfRecords(h, count));
    ASSERT_EQ(count, 3u);
    std::vector<std::uint8_t> buffer(1024);
    std::uint32_t read = 0, needed = 0;
    ASSERT_EQ(p->eventLog->readRecord(h, 3, buffer, read, needed), ReadRecordResult::Ok);
    std::string why;
    // Only the bytes that readRecord reported are parsed; the rest of the 1024-byte buffer is not
    // part of the record.
    const auto e = readEventLogRecord(std::span(buffer).first(read), why);
    ASSERT_TRUE(e) << why;
    ASSERT_FALSE(e->strings.empty());
    EXPECT_EQ(e->strings[0], "\\Device\\Scsi\\KovRaid21");
    // Where the watcher looks: the 22 characters of the target at StringOffset, UTF-16LE.
    const std::string target = "\\Device\\Scsi\\KovRaid21";
    // Byte 36 of an EVENTLOGRECORD holds StringOffset, counted from the start of the record.
    // Character i is then at that offset plus 2 * i, so the "D" of "Device", i = 1, lies two bytes
    // in.
    const std::uint32_t at = loadLe32(buffer.data() + 36);
    for (std::size_t i = 0; i < target.size(); ++i)
        EXPECT_EQ(loadLe16(buffer.data() + at + 2 * i), target[i]) << i;
    // The two 52s differ: the inner one is where the record keeps DataOffset, the outer one a
    // distance into the data found there. The 12 expected there equals the option of the plug's
    // management event.
    EXPECT_EQ(buffer[loadLe32(buffer.data() + 52) + 44], 1);
    EXPECT_EQ(buffer[loadLe32(buffer.data() + 52) + 52], 12);

    const CliResult list = cli(m.dir(), {"eventlog", "list", "--json"});
    ASSERT_EQ(list.status, 0);
    // With exceptions turned off, bad JSON gives a discarded value that is not an array, so the
    // next check fails and prints the output instead of throwing.
    const auto records = nlohmann::json::parse(list.output, nullptr, false);
    ASSERT_TRUE(records.is_array()) << list.output;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["source"], "Disk");
    EXPECT_EQ(records[1]["eventId"], 51);
    EXPECT_EQ(records[2]["strings"][0], "\\Device\\Scsi\\KovRaid21");
    p->eventLog->close(h);
    // The sink is declared after the connection and so is destroyed before it; the call is
    // cancelled while the sink still exists.
    conn->cancelAsyncCall(sink);
}

// Every number on a verb's command line is checked before anything is sent: a word where a
// number belongs is a usage error (2) naming the argument, and the machine is left alone.
TEST(VerbLine, ArgumentsThatAreNotNumbersAreUsageErrors) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    Daemon daemon(m.dir());
    ASSERT_TRUE(daemon.started());
    // Status, faults and event log as one text, taken before and after the bad lines: a verb that
    // acted before refusing its arguments would show up as a difference.
    const auto state = [&] {
        return cli(m.dir(), {"status", "--json"}).output + cli(m.dir(), {"fault", "list"}).output +
               cli(m.dir(), {"eventlog", "list", "--json"}).output;
    };
    const std::string before = state();
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Besides plain words, the cases hold what lenient parsing lets through: trailing characters
    // ("1x"), a leading space, a minus sign, a bare "0x", and the letter O in "1O". Slot 9 and a
    // count of 0 are numbers, but out of range.
    const Case cases[] = {
        {{"unplug", "0", "0", "abc"}, "SUBPORT must be a number from 0 to 3, not 'abc'"},
        {{"unplug", "0", "1x"}, "PORT"},
        {{"unplug", "0", "0", "-1"}, "SUBPORT"},
        {{"plug", "9", "0"}, "SLOT must be a number from 0 to 6"},
        {{"unstable", "0", " 1"}, "PORT"},
        {{"unplug", "--safe=1", "0", "0"}, "--safe=1"},
        {{"fault", "add", "0", "0", "0", "read", "12abc"}, "LBA"},
        {{"fault", "add", "0", "0", "0", "read", "5", "0"}, "COUNT"},
        {{"fault", "add", "0", "0", "0", "rread", "5"}, "read or write"},
        {{"fault", "add", "0", "0", "0", "read", "5", "--times", "x"}, "--times"},
        {{"fault", "clear", "1e"}, "ID"},
        {{"array", "read", "0", "0", "0", "1O"}, "COUNT"},
        {{"array", "write", "0", "0", "08x", "--seed", "1", "--count", "1"}, "LBA"},
        {{"disk", "fill", "0", "0", "0", "--seed", "1", "--lba", "5q"}, "--lba"},
        {{"eventlog", "add", "--id", "0x"}, "--id"},
        {{"registry", "set", "K", "N", "--dword", "12z"}, "--dword"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const CliResult r = cli(m.dir(), c.args, true);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.mentions), std::string::npos) << r.output;
    }
    EXPECT_EQ(state(), before);
    // The forms that are numbers still work.
    EXPECT_EQ(cli(m.dir(), {"fault", "add", "0", "0", "0", "read", "0x10", "2"}).status, 0);
    EXPECT_EQ(cli(m.dir(), {"unplug", "0", "3", "0"}).status, 0);
    EXPECT_EQ(cli(m.dir(), {"plug", "0", "3"}).status, 0);
}

TEST(ServicesDaemon, ASubscriberThatDiesDisturbsNoOne) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    Daemon daemon(m.dir());
    ASSERT_TRUE(daemon.started());
    Child doomed({"--machine", m.dir().string(), "watch"});
    // The greeting is awaited before going on, so both subscriptions exist before any event is
    // raised.
    ASSERT_EQ(doomed.line(), "watching");
    Child survivor({"--machine", m.dir().string(), "watch"});
    ASSERT_EQ(survivor.line(), "watching");
    // Killed rather than asked to stop, the watcher cannot unsubscribe; it is reaped before the
    // first event, so the daemon publishes with that subscriber already dead.
    doomed.signal(SIGKILL);
    doomed.wait();

    EXPECT_EQ(cli(m.dir(), {"suspend"}).status, 0);
    EXPECT_EQ(cli(m.dir(), {"unplug", "0", "2"}).status, 0);
    // The lines are read strictly in order, so a lost, repeated or swapped event fails one of
    // these checks. The suspend gives two power lines; the unplug gives its log record first, then
    // the management event.
    EXPECT_EQ(survivor.line(), "power 0");
    EXPECT_EQ(survivor.line(), "power 4");
    EXPECT_EQ(survivor.line(), "eventlog 1");
    EXPECT_EQ(survivor.line(), "management PortID=2 SubportID=0 Option=13");
    EXPECT_EQ(cli(m.dir(), {"status"}).status, 0);
    EXPECT_EQ(cli(m.dir(), {"restart"}).status, 0);
    EXPECT_EQ(survivor.line(), "end-session");
}

// A subscriber that stops reading loses its connection once too far behind; the daemon and
// the other subscribers go on (in-process daemon, so that the test can raise many events).
TEST(ServicesDaemon, ASubscriberThatStopsReadingIsDroppedAlone) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    std::string error;
    auto services = emu::OsServices::open(m.machine(), error);
    ASSERT_TRUE(services) << error;
    emu::Server server(m.machine());
    // The services are attached before the server listens, so no client can connect to a server
    // without them.
    server.setServices(services.get());
    ASSERT_TRUE(server.listen(machineSocketPath(m.dir()), error)) << error;
    std::thread serving([&] { server.run(); });

    // A bare socket rather than a client object: nothing reads from it in the background, so its
    // events pile up until the test reads them itself.
    const int stalled = emu::wire::connectUnix(machineSocketPath(m.dir()).string(), error);
    ASSERT_GE(stalled, 0);
    emu::wire::FrameReader stalledReader(stalled);
    std::uint8_t status = 0;
    std::span<std::uint8_t> payload;
    const auto limit = [](std::uint8_t) {
        return emu::wire::kMaxFrame;
    };
    ASSERT_TRUE(
        emu::wire::sendFrame(stalled, static_cast<std::uint8_t>(emu::wire::Type::Subscribe), {}));
    // The reply is read first, as it shows that the subscription stands before anything is
    // published. After it, this socket is left unread until the loop at the end.
    ASSERT_TRUE(stalledReader.next(status, payload, limit));
    ASSERT_EQ(status, 0);

    auto p = connectPlatform(m.dir(), error);
    ASSERT_TRUE(p) << error;
    RecordingPowerListener listener;
    auto subscription = p->power->listen(listener);
    ASSERT_TRUE(subscription);
    // In rounds that the reading subscriber keeps up with; the stalled one falls behind.
    constexpr std::size_t kRound = emu::kMaxPendingEvents / 4;
    // Twice the bound in all, in rounds of a quarter of it. Were the bound 1000, there would be 8
    // rounds of 250: the listener is never more than 250 behind, while 2000 pile up for the
    // stalled socket.
    constexpr std::size_t kEvents = 2 * emu::kMaxPendingEvents;
    for (std::size_t i = 0; i < kEvents; ++i) {
        services->publish({emu::ServiceEventKind::Power, static_cast<std::uint32_t>(i)});
        if ((i + 1) % kRound == 0) {
            // Waits for the total so far, not for the round alone, so an event lost for the
            // listener in any round fails here.
            ASSERT_EQ(listener.waitForCodes(i + 1).size(), i + 1);
        }
    }

    // The stalled one gets what fitted, then the end of its connection.
    std::size_t got = 0;
    // Frames that were already on their way can still be read after the daemon has dropped the
    // connection; next() returns false once they are used up.
    while (stalledReader.next(status, payload, limit))
        ++got;
    EXPECT_LT(got, kEvents);
    ::close(stalled);
    EXPECT_TRUE(p->registry); // the daemon still answers
    RegistryKey key = kNoRegistryKey;
    EXPECT_TRUE(p->registry->openKey("Software", key));

    // The clients go first, while the server still runs. stop() then lets run() return so that the
    // join can finish; a std::thread destroyed while still joinable would end the whole test
    // program.
    subscription.reset();
    p.reset();
    server.stop();
    serving.join();
}

} // namespace
} // namespace kov::test
