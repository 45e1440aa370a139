// How the daemon gets its socket and how a program that finds none tells the user: a socket
// handed over by the service manager, and the message naming the command that starts the
// machine.
#include "emulator/MachineStart.h"
#include "emulator/Protocol.h"
#include "emulator/Server.h"
#include "emulator/SocketActivation.h"
#include "platform/ScriptedMessageBox.h"
#include "platform/emulated/MachineConnection.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kov::test {
namespace {

// Under the socket activation protocol, handed sockets start at descriptor 3, the first after
// standard input, output and error. takeHandedSocket takes no argument, so a test has to place its
// descriptor at exactly this number.
constexpr int kHandedFd = 3;

// A Unix stream socket bound to `path`, listening when asked; -1 on failure.
int boundSocket(const std::filesystem::path& path, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address starts zeroed and at most size - 1 bytes are copied into it, so the path always
    // ends in a NUL.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The checks short-circuit: bind is not tried without a descriptor, and listen only follows a
    // successful bind. Binding alone already creates the socket's file, so a call with `listening`
    // false leaves a path that exists but refuses connections.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && ::listen(fd, 8) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Puts `fd` at descriptor 3, where the service manager hands its socket over, and gives back
// whatever descriptor 3 was at the end.
class AtHandedFd {
public:
    // The saved copy gets a number of 10 or above, clear of descriptor 3, and is not inherited
    // across exec. When descriptor 3 was not open, fcntl gives -1, which the destructor takes as
    // "close it again".
    explicit AtHandedFd(int fd) : saved_(::fcntl(kHandedFd, F_DUPFD_CLOEXEC, 10)) {
        // A negative `fd` asks for a closed descriptor 3. Otherwise dup2 makes a duplicate, so the
        // caller still owns `fd`, must close it, and can hand over the same one again.
        if (fd >= 0)
            ::dup2(fd, kHandedFd);
        else
            ::close(kHandedFd);
    }
    ~AtHandedFd() {
        // dup2 replaces whatever sits at descriptor 3, so this works whether the code under test
        // left it open or closed it.
        if (saved_ >= 0) {
            ::dup2(saved_, kHandedFd);
            ::close(saved_);
        } else {
            ::close(kHandedFd);
        }
    }

private:
    int saved_;
};

// Sets the environment variables of socket activation. Both numbers are passed as text so that a
// case can hand over something that is not a number. The environment belongs to the whole process,
// so these values last until somebody removes them.
void handOver(const char* pid, const char* count) {
    ::setenv("LISTEN_PID", pid, 1);
    ::setenv("LISTEN_FDS", count, 1);
    ::setenv("LISTEN_FDNAMES", "kovraid-emu.socket", 1);
}

// Each row sets the variables anew, and only a matching process id together with a count of one
// yields the descriptor. The parent's id stands for variables inherited by a child they were not
// meant for.
TEST(HandedSocket, WhatTheServiceManagerHandedOver) {
    const std::string self = std::to_string(::getpid());
    struct Case {
        const char* name;
        std::string pid;
        const char* count;
        int expectedFd;
        const char* errorPart;
    } cases[] = {
        {"for this process", self, "1", kHandedFd, ""},
        {"for a parent", std::to_string(::getppid()), "1", -1, ""},
        {"two sockets", self, "2", -1, "LISTEN_FDS is \"2\""},
        {"no number", self, "one", -1, "LISTEN_FDS is \"one\""},
    };
    // A pipe is enough here, because takeHandedSocket accepts any open descriptor; whether it is a
    // usable socket is decided later, in Server::adopt.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one iteration, so descriptor 3 is restored before the next row and before the
        // checks after the loop.
        AtHandedFd at(pipeFds[0]);
        handOver(c.pid.c_str(), c.count);
        const emu::HandedSocket handed = emu::takeHandedSocket();
        EXPECT_EQ(handed.fd, c.expectedFd);
        EXPECT_NE(handed.error.find(c.errorPart), std::string::npos) << handed.error;
        // The variables must be gone after a refusal too, or a child process or a second call
        // would see them again.
        EXPECT_EQ(std::getenv("LISTEN_PID"), nullptr);
        EXPECT_EQ(std::getenv("LISTEN_FDS"), nullptr);
        EXPECT_EQ(std::getenv("LISTEN_FDNAMES"), nullptr);
    }
    ::unsetenv("LISTEN_PID");
    EXPECT_EQ(emu::takeHandedSocket().fd, -1) << "nothing handed over";
    {
        // The variables are in order this time, but descriptor 3 is closed, so the error must come
        // from looking at the descriptor itself.
        AtHandedFd closed(-1);
        handOver(self.c_str(), "1");
        EXPECT_NE(emu::takeHandedSocket().error.find("not open"), std::string::npos);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// The daemon serves on the socket it was handed, and leaves its file to whoever handed it over.
TEST(HandedSocket, TheServerServesOnItAndLeavesItsFile) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    const std::filesystem::path socket = machineSocketPath(m.dir());
    // adopt wants a socket that already listens and is bound to this very path, so both are done
    // before the server exists.
    const int fd = boundSocket(socket, true);
    ASSERT_GE(fd, 0);
    {
        // The inner scope destroys the server before the file is checked, so the check covers the
        // destructor as well as stop.
        emu::Server server(m.machine());
        std::string error;
        ASSERT_TRUE(server.adopt(fd, socket, error)) << error;
        // run blocks until stop, so it needs a thread of its own. The client may connect before
        // run gets going: the socket already listens, and the kernel queues the connection.
        std::thread serving([&] { server.run(); });
        auto io = connectMachine(m.dir(), error);
        ASSERT_TRUE(io) << error;
        std::array<char, 64> target{};
        EXPECT_TRUE(io->queryDosDevice("Scsi0:", target));
        EXPECT_STREQ(target.data(), "\\Device\\Scsi\\KovRaid21");
        io.reset();
        // stop has to come before join, which waits for run to return. The thread uses `server` by
        // reference, so it must be joined before the scope ends.
        server.stop();
        serving.join();
    }
    EXPECT_TRUE(std::filesystem::exists(socket));
}

TEST(HandedSocket, TheServerRefusesWhatItCannotServe) {
    EmulatedMachine m("r2-small");
    ASSERT_TRUE(m.ok());
    const std::filesystem::path socket = machineSocketPath(m.dir());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int notListening = boundSocket(m.dir() / "quiet.sock", false);
    // This one listens and differs from an acceptable socket only in its path, so the refusal can
    // only come from comparing paths.
    const int elsewhere = boundSocket(m.dir() / "other.sock", true);
    ASSERT_GE(notListening, 0);
    ASSERT_GE(elsewhere, 0);
    struct Case {
        const char* name;
        int fd;
        const char* errorPart;
    } cases[] = {
        {"a pipe", pipeFds[0], "not a listening Unix stream socket"},
        {"a socket not listening", notListening, "not a listening Unix stream socket"},
        {"another path", elsewhere, "other.sock, not the machine's socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row keeps one refusal from influencing the next.
        emu::Server server(m.machine());
        std::string error;
        EXPECT_FALSE(server.adopt(c.fd, socket, error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    // A refused descriptor stays with the caller, so the test closes all of them. After a
    // successful adopt, as in the test above, it does not.
    for (int fd : {pipeFds[0], pipeFds[1], notListening, elsewhere})
        ::close(fd);
}

// Points HOME at a temporary folder, so that serviceMachineDir, which lies below HOME, names a
// folder of the test's own instead of the user's machine.
class StartCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // Copied into a string, because the pointer from getenv may no longer hold the old value
        // once setenv has replaced it.
        savedHome_ = home ? home : "";
        ::setenv("HOME", home_.dir().c_str(), 1);
    }
    void TearDown() override { ::setenv("HOME", savedHome_.c_str(), 1); }
    EmulatedMachine home_{"empty-r2"}; // a folder of its own, removed at the end
    std::string savedHome_;
};

TEST_F(StartCommand, NamesTheUnitForItsMachineAndTheDaemonForOthers) {
    EmulatedMachine other("empty-r2");
    // Nothing creates this folder, which is why its command carries `--create default`; `other`
    // already holds a machine and gets none.
    const std::filesystem::path served = home_.dir() / ".local/share/kovraid/machine";
    // The space and the apostrophe force shell quoting. Inside single quotes an apostrophe cannot
    // be escaped, so the expected text closes the quote, adds \' and opens it again: 'my
    // machine'\''s'.
    const std::filesystem::path spaced = home_.dir() / "my machine's";
    ASSERT_EQ(emu::serviceMachineDir(), served);
    struct Case {
        const char* name;
        std::filesystem::path dir;
        std::vector<std::string> commands;
    } cases[] = {
        {"the unit's machine, not made yet",
         served,
         {"systemctl --user start kovraid-emu.socket",
          "kovraid-emu serve " + served.string() + " --create default"}},
        {"another machine", other.dir(), {"kovraid-emu serve " + other.dir().string()}},
        {"a folder to quote",
         spaced,
         {"kovraid-emu serve '" + home_.dir().string() + "/my machine'\\''s' --create default"}},
    };
    // The order of the commands counts: the hint puts the first after "start it with:" and the
    // second after "or:".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emu::machineStartCommands(c.dir), c.commands);
    }
    EXPECT_EQ(emu::machineStartHint(served),
              "start it with: systemctl --user start kovraid-emu.socket (or: kovraid-emu serve " +
                  served.string() + " --create default)");
}

// No daemon (no socket, or a socket nobody listens on): the error names the reason and the
// command that starts this machine; a program shows both in a box and on stderr.
TEST_F(StartCommand, AProgramWithoutMachineSaysWhyAndHowToStartIt) {
    EmulatedMachine m("r2-small");
    const std::filesystem::path socket = machineSocketPath(m.dir());
    for (const bool staleSocket : {false, true}) {
        SCOPED_TRACE(staleSocket ? "a socket nobody listens on" : "no socket");
        // Bound but not listening, the file exists and connect fails with "Connection refused";
        // without a file it fails with "No such file or directory".
        const int stale = staleSocket ? boundSocket(socket, false) : -1;
        std::string error;
        EXPECT_EQ(connectMachine(m.dir(), error), nullptr);
        const std::string reason =
            staleSocket ? "Connection refused)" : "No such file or directory)";
        const std::string command = "kovraid-emu serve " + m.dir().string();
        EXPECT_NE(error.find(socket.string() + " (" + reason), std::string::npos) << error;
        EXPECT_NE(error.find("start it with: " + command), std::string::npos) << error;

        ScriptedMessageBox box;
        // open_memstream sets `text` and `size` reliably only on a flush or close, so the stream
        // is closed before they are read. The buffer then belongs to the test, which frees it.
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* err = ::open_memstream(&text, &size);
        reportUnreachableMachine(box, "swapwatch", m.dir(), error, err);
        std::fclose(err);
        EXPECT_EQ(std::string(text, size), "swapwatch: " + error + "\n");
        std::free(text);
        ASSERT_EQ(box.count(), 1u);
        const MessageBoxRequest shown = box.shown().front();
        EXPECT_EQ(shown.caption, "swapwatch");
        EXPECT_EQ(shown.icon, MsgIcon::Error);
        EXPECT_EQ(shown.buttons, MsgButtons::Ok);
        EXPECT_EQ(shown.text, "No emulated machine answers on " + socket.string() + " (" + reason +
                                  ".\n\nStart it with:\n    " + command);
        // Closing a bound socket leaves its file in place, so the file is removed separately.
        if (stale >= 0) {
            ::close(stale);
            std::filesystem::remove(socket);
        }
    }

    // The socket unit's machine: both ways to start it, each on a line of its own.
    const std::filesystem::path served = emu::serviceMachineDir();
    std::string error;
    EXPECT_EQ(connectMachine(served, error), nullptr);
    ScriptedMessageBox box;
    // The line written to the stream is checked above; here only the box matters, so the output is
    // discarded.
    std::FILE* err = std::fopen("/dev/null", "w");
    reportUnreachableMachine(box, "Raid", served, error, err);
    std::fclose(err);
    ASSERT_EQ(box.count(), 1u);
    EXPECT_NE(box.texts().front().find("No such file or directory).\n\nStart it with:\n"
                                       "    systemctl --user start kovraid-emu.socket\nor:\n"
                                       "    kovraid-emu serve " +
                                       served.string() + " --create default"),
              std::string::npos)
        << box.texts().front();
}

} // namespace
} // namespace kov::test
