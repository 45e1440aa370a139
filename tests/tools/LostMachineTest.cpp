// kovraidctl against the real daemon, which is killed or stopped in the middle of a duplicate:
// the copy ends as failed within a bound, says once that the machine is lost, keeps its
// journal, and 'kovraidctl resume' finishes it once a daemon runs again. The client stops
// itself at a chosen chunk (KOVRAIDCTL_TEST_STOP_AT) while the test acts on the daemon, so
// where the machine goes away is exact.
#include "platform/MachineWaits.h"
#include "raid/copy/CopyJournal.h"
#include "raid/copy/CutShortTexts.h"
#include "raid/copy/RebuildFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CtlRun.h"

#include <gtest/gtest.h>

#include <csignal>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace kov::test {
namespace {

constexpr std::uint32_t kCopied = 4000 - 16; // the source of r2-small, less its last 16

std::string readFile(const std::filesystem::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An r2-small machine in a folder of its own, served by a kovraid-emu process.
class ServedProcess {
public:
    ServedProcess() {
        char name[] = "/tmp/kov-lost-XXXXXX";
        EXPECT_NE(::mkdtemp(name), nullptr);
        root_ = name;
        ChildProcess init({KOVRAID_EMU_PATH, "init", dir().string(), "--preset", "r2-small"});
        EXPECT_EQ(init.wait(), 0);
        setRefreshMs(100);
    }
    ~ServedProcess() {
        daemon_.reset();
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path dir() const { return root_ / "machine"; }
    std::filesystem::path journalDir() const { return root_ / "state" / "kovraid"; }
    std::vector<std::filesystem::path> journals() const {
        return JournalStore(journalDir()).list();
    }

    // machine.json's refreshMs, for the next daemon.
    void setRefreshMs(int ms) {
        const std::filesystem::path file = dir() / "machine.json";
        std::string text = readFile(file);
        const std::string key = "\"refreshMs\": ";
        const std::size_t at = text.find(key) + key.size();
        const std::size_t end = text.find_first_not_of("0123456789", at);
        text.replace(at, end - at, std::to_string(ms));
        std::ofstream(file, std::ios::trunc) << text;
    }
    bool start() {
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{KOVRAID_EMU_PATH, "serve", dir().string()});
        return daemon_->line().starts_with("serving");
    }
    ChildProcess& daemon() { return *daemon_; }
    void kill() { end(SIGKILL); }
    // Ends the daemon (if it still runs) as the service manager would (SIGTERM), or with
    // `signal`.
    void end(int signal = SIGTERM) {
        if (!daemon_)
            return;
        daemon_->signal(signal);
        daemon_->wait();
        daemon_.reset();
    }
    int emu(std::vector<std::string> args) {
        args.insert(args.begin(), {KOVRAID_EMU_PATH, "--machine", dir().string()});
        return ChildProcess(args).wait();
    }
    CtlResult ctl(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  const std::function<void()>& onStop = {}) {
        env["XDG_STATE_HOME"] = (root_ / "state").string();
        return RunCtl(KOVRAIDCTL_PATH, dir(), std::move(args), env, std::chrono::seconds(60),
                      onStop);
    }
    // The first `sectors` of the disk image on `port`, as the daemon left it.
    std::string image(int port, std::uint32_t sectors) {
        return readFile(dir() / ("disk-0-" + std::to_string(port) + "-0.img"))
            .substr(0, std::size_t{sectors} * 512);
    }

private:
    std::filesystem::path root_;
    std::unique_ptr<ChildProcess> daemon_;
};

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct LostCase {
    const char* name;
    // What happens to the daemon while the client is stopped at chunk 10.
    std::function<void(ServedProcess&)> meanwhile;
    std::map<std::string, std::string> env;
    const char* reason;
};
void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name;
}

class LostMachine : public ::testing::TestWithParam<LostCase> {};

// Every prompt would be answered Ignore: before, each chunk after the kill was "ignored" and
// the copy ended with "Duplication Succeed".
TEST_P(LostMachine, ADuplicateEndsAsFailedKeepsItsJournalAndIsResumedLater) {
    ServedProcess m;
    ASSERT_TRUE(m.start());
    ASSERT_EQ(m.emu({"disk", "fill", "0", "0", "0", "--seed", "9"}), 0);
    std::map<std::string, std::string> env = GetParam().env;
    env["KOVRAIDCTL_TEST_STOP_AT"] = "10";
    env["KOVRAIDCTL_TEST_JOURNAL_PACE_MS"] = "0";
    const CtlResult cut = m.ctl({"duplicate", "--controller", "0", "--source", "0", "--target", "4",
                                 "--yes", "--on-error", "ignore"},
                                env, [&] { GetParam().meanwhile(m); });
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_FALSE(cut.timedOut);
    const std::string lost =
        FormatText(cut_short::kMachineLost, GetParam().reason, cut_short::kJournalKept);
    EXPECT_EQ(occurrences(cut.err, lost), 1u) << cut.err;
    EXPECT_EQ(cut.err.find("Data copy fail"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.err.find("Succeed"), std::string::npos) << cut.err;
    ASSERT_EQ(m.journals().size(), 1u);

    m.kill();
    ASSERT_TRUE(m.start());
    const CtlResult resumed = m.ctl({"resume", "--yes"});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(m.journals().empty());
    m.end();
    EXPECT_TRUE(m.image(1, kCopied) == m.image(0, kCopied));
}

const LostCase kLostCases[] = {
    {"DaemonKilled", [](ServedProcess& m) { m.kill(); }, {}, "the machine closed the connection"},
    {"DaemonStopped",
     [](ServedProcess& m) { ASSERT_TRUE(m.daemon().stop()); },
     {{kRequestTimeoutVariable, "0.5"}},
     "the machine did not answer within 0.5 s"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LostMachine, ::testing::ValuesIn(kLostCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The daemon killed while the driver re-reads the new mirror (it never finishes here): the
// client's wait for the driver ends at once instead of ticking for ever.
TEST(LostMachineDuringTheHandOff, TheWaitForTheDriverEndsWithTheMachine) {
    ServedProcess m;
    m.setRefreshMs(600000);
    ASSERT_TRUE(m.start());
    std::thread killer([&] {
        // Once the mirror's sector is on the target, the client hands off and waits.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m.image(1, 5000).substr((5000 - 16) * 512, 512) == std::string(512, '\0') &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m.kill();
    });
    const CtlResult cut =
        m.ctl({"duplicate", "--controller", "0", "--source", "0", "--target", "4", "--yes"});
    killer.join();
    EXPECT_EQ(cut.exitCode, 1) << cut.err;
    EXPECT_FALSE(cut.timedOut);
    EXPECT_EQ(occurrences(cut.err, "The connection to the machine is lost"), 1u) << cut.err;
    EXPECT_EQ(m.journals().size(), 1u);
}

// A stopped daemon: 'kovraidctl info' and 'kovraid-emu status' end after the bound and say
// why, instead of waiting for ever.
TEST(LostMachineAtStart, AStoppedDaemonIsReportedWithinTheBound) {
    ServedProcess m;
    ASSERT_TRUE(m.start());
    ASSERT_TRUE(m.daemon().stop());
    const CtlResult info = m.ctl({"info"}, {{kRequestTimeoutVariable, "0.3"}});
    EXPECT_EQ(info.exitCode, 1) << info.err;
    EXPECT_NE(info.err.find("the machine did not answer within 0.3 s"), std::string::npos)
        << info.err;
    EXPECT_EQ(info.out, "");
}

} // namespace
} // namespace kov::test
