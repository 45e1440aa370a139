// kovraidctl as a process against a served emulated machine: Ctrl-C at a question and while
// the driver re-reads, and refusals that must come before any question.
#include "tests/support/CtlProcess.h"
#include "emulator/Server.h"
#include "library/ConfigSectorCodec.h"
#include "library/RaidInventory.h"
#include "platform/HostSystem.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/emulated/MachineConnection.h"
#include "tests/support/EmulatedMachine.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace kov::test {
namespace {

using namespace std::chrono_literals;

// One kovraidctl run: stdin a pipe the test writes to (or keeps silent on).
class Ctl : public CtlProcess {
public:
    Ctl(const std::filesystem::path& machineDir, std::vector<std::string> args)
        : CtlProcess(KOVRAIDCTL_PATH, withMachine(machineDir, std::move(args)), machineDir) {}
    void interrupt() { signal(SIGINT); }
    void kill() { signal(SIGKILL); }

private:
    static std::vector<std::string> withMachine(const std::filesystem::path& dir,
                                                std::vector<std::string> args) {
        args.insert(args.begin(), "--machine=" + dir.string());
        return args;
    }
};

// The machine served on its socket as the daemon would, with a broken mirror on ports 1
// and 2 whose member on port 2 was replaced by a blank disk.
class Served : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        // The copies' journals go to the machine's directory, not the user's.
        ::setenv("XDG_STATE_HOME", (machine.dir() / "state").c_str(), 1);
        std::string error;
        ASSERT_TRUE(server.listen(machineSocketPath(machine.dir()), error)) << error;
        thread = std::thread([this] { server.run(); });
    }
    void TearDown() override {
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    void makeBrokenMirror() {
        PlatformServices s{machine.io(), boxes, clock, system, allocator};
        RaidInventory inv(s);
        const std::uint8_t ports[] = {1, 2};
        for (std::uint8_t port : ports) {
            ConfigSectorFields fields;
            fields.descriptor = composeDescriptor(kTypeRaid1, ports);
            fields.name = "Mirror";
            fields.memberPort = static_cast<std::uint8_t>(port + 1);
            fields.setId = 0x30;
            fields.capacity = 4900;
            ASSERT_TRUE(inv.writeConfigSector(inv.claimDisks(0, std::array{std::uint8_t(port * 4)}),
                                              0, port * 4, composeConfigSector(fields)));
        }
        ASSERT_TRUE(inv.applyConfiguration(0, "refresh failed"));
        configLba = inv.controllers[0].disks[8].configLba;
        survivorLba = inv.controllers[0].disks[4].configLba;
        ASSERT_TRUE(machine.machine().unplug({0, 2, 0}, false).ok);
        ASSERT_TRUE(machine.machine().plug({0, 2, 0}, true).ok);
        survivorSector = sector(1, survivorLba);
    }
    std::vector<std::uint8_t> sector(int port, std::uint32_t lba) {
        std::vector<std::uint8_t> bytes(512);
        EXPECT_TRUE(machine.machine().readDisk({0, port, 0}, lba, bytes).ok);
        return bytes;
    }
    // The disks as they were before START: the survivor's sector, none on the new disk.
    void expectUntouched() {
        EXPECT_EQ(sector(1, survivorLba), survivorSector);
        EXPECT_EQ(sector(2, configLba), std::vector<std::uint8_t>(512, 0));
    }

    EmulatedMachine machine{"r2-small"};
    emu::Server server{machine.machine()};
    std::thread thread;
    ScriptedMessageBox boxes;
    FakeClock clock;
    HostSystem system;
    FailingAllocator allocator;
    std::uint32_t configLba = 0, survivorLba = 0;
    std::vector<std::uint8_t> survivorSector;
};

// Ctrl-C at the START question ends the command at once, and nothing is written.
TEST_F(Served, CtrlCAtTheStartQuestionEndsWithNothingWritten) {
    makeBrokenMirror();
    // Array 0 is the mirror; disk 8 is the blank disk on port 2.
    Ctl ctl(machine.dir(), {"rebuild", "--controller", "0", "0", "--disks", "8"});
    ASSERT_TRUE(ctl.waitForText("[y/N]")) << ctl.err();
    ctl.interrupt();
    const int code = ctl.exitCode(10s);
    if (code == -1)
        ctl.write("y\n"); // the answer a held-back Ctrl-C would be acted on after
    EXPECT_EQ(code, 1) << ctl.err();
    ctl.exitCode();
    expectUntouched();
    EXPECT_EQ(ctl.err().find("User cancel"), std::string::npos) << ctl.err();
}

// Ctrl-C while the driver still re-reads the rebuilt sectors: the stop waits for that reload,
// then restores and refreshes, and the command ends with the cancellation text.
TEST_F(Served, CtrlCWhileTheDriverReReadsRestoresOnceItIsDone) {
    makeBrokenMirror();
    machine.useManualRefresh();
    Ctl ctl(machine.dir(), {"rebuild", "--controller", "0", "0", "--disks", "8", "--yes"});
    ASSERT_TRUE(Ctl::waitFor([&] { return machine.machine().refreshPending(0); }, 20s))
        << ctl.err();
    ctl.interrupt();
    ASSERT_TRUE(ctl.waitForText("interrupted")) << ctl.err();
    std::this_thread::sleep_for(1500ms); // a reload tick or more while the refresh is pending
    EXPECT_FALSE(ctl.exited()) << ctl.err();
    // Complete every refresh the command asks for until it ends.
    Ctl::waitFor(
        [&] {
            if (machine.machine().refreshPending(0))
                machine.completeRefreshes();
            return ctl.exited();
        },
        20s);
    EXPECT_EQ(ctl.exitCode(1s), 1) << ctl.err();
    EXPECT_NE(ctl.err().find("User cancel Rebuild"), std::string::npos) << ctl.err();
    EXPECT_EQ(ctl.err().find("restart windows"), std::string::npos) << ctl.err();
    expectUntouched();
}

// A duplicate killed while the driver re-reads the new mirror: a resume started right away
// waits for the driver to be done, then checks the disks and finishes the copy.
TEST_F(Served, AResumeRightAfterAKilledHandOffWaitsForTheDriver) {
    ASSERT_TRUE(machine.machine().fillDisk({0, 0, 0}, 11).ok);
    machine.useManualRefresh();
    {
        Ctl duplicate(machine.dir(), {"duplicate", "--controller", "0", "--source", "0", "--target",
                                      "12", "--yes"});
        ASSERT_TRUE(Ctl::waitFor([&] { return machine.machine().refreshPending(0); }, 20s))
            << duplicate.err();
        duplicate.kill();
        EXPECT_EQ(duplicate.exitCode(), -1);
    }
    ASSERT_TRUE(machine.machine().refreshPending(0));
    Ctl resume(machine.dir(), {"resume", "--yes"});
    ASSERT_TRUE(resume.waitForText("waiting for the driver to re-read")) << resume.err();
    EXPECT_FALSE(resume.exited());
    machine.completeRefreshes();
    EXPECT_EQ(resume.exitCode(), 0) << resume.err();
    EXPECT_NE(resume.err().find("Duplication Succeed"), std::string::npos) << resume.err();
    const std::uint32_t copied = 4000 - 16;
    std::vector<std::uint8_t> source(copied * 512), target(copied * 512);
    ASSERT_TRUE(machine.machine().readDisk({0, 0, 0}, 0, source).ok);
    ASSERT_TRUE(machine.machine().readDisk({0, 3, 0}, 0, target).ok);
    EXPECT_TRUE(source == target);
}

// A split whose data would reach past the new stripe is refused before any question.
TEST(CtlSplit, DataPastTheStripeIsRefusedBeforeAnyQuestion) {
    EmulatedMachine machine(R"({"controllers": [{"slot": 0, "family": 2, "instance": 1, "ports": [
        {"disk": {"image": "d0.img", "sectors": 8016}},
        {"disk": {"image": "d1.img", "sectors": 4000}}]}]})");
    ASSERT_TRUE(machine.ok());
    emu::Server server(machine.machine());
    std::string error;
    ASSERT_TRUE(server.listen(machineSocketPath(machine.dir()), error)) << error;
    std::thread thread([&] { server.run(); });
    {
        Ctl ctl(machine.dir(), {"split", "--controller", "0", "--source", "0", "--targets", "4"});
        EXPECT_EQ(ctl.exitCode(), 1) << ctl.err();
        EXPECT_NE(ctl.err().find("does not fit in the new stripe"), std::string::npos) << ctl.err();
        EXPECT_EQ(ctl.err().find("much more time"), std::string::npos) << ctl.err();
    }
    server.stop();
    thread.join();
}

} // namespace
} // namespace kov::test
