/*
 * Forks the emulator's serve command and polls its socket until a connection succeeds. pid_ is
 * positive while there is a child to end. end() resets it after the wait, so a stop() that follows
 * killHard(), or the one in the destructor, finds nothing left to signal.
 */
#include "tests/support/DaemonProcess.h"

#include "emulator/Protocol.h"
#include "platform/emulated/MachineConnection.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kov::test {

DaemonProcess::~DaemonProcess() {
    stop();
}

bool DaemonProcess::start(Clock::time_point deadline) {
    // Built before the fork, so that the child has no strings to allocate between fork and exec.
    const std::string emu = emu_.string(), dir = dir_.string(),
                      log = (dir_ / "daemon.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(emu.c_str(), "kovraid-emu", "serve", dir.c_str(), nullptr);
        ::_exit(127);
    }
    while (Clock::now() < deadline) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) { // it gave up (see the log)
            pid_ = -1;
            return false;
        }
        std::string error;
        const int fd = emu::wire::connectUnix(machineSocketPath(dir_).string(), error);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On a timeout pid_ stays set, so a daemon that is still starting is ended by stop() or the
    // destructor.
    return false;
}

void DaemonProcess::end(int signal) {
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void DaemonProcess::stop() {
    end(SIGTERM);
}

void DaemonProcess::killHard() {
    end(SIGKILL);
}

std::string DaemonProcess::log() const {
    std::ifstream in(dir_ / "daemon.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace kov::test
