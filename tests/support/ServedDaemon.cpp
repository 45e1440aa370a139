/*
 * Runs the daemon as a forked child with its output appended to a log file, and takes the first
 * connection its socket accepts as the sign that it is up. The process id is the shared state:
 * above zero it names a child still to be reaped, so a path that reaps early sets it to -1 and the
 * destructor then signals nothing.
 */
#include "tests/support/ServedDaemon.h"

#include "emulator/Protocol.h"
#include "platform/emulated/MachineConnection.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kov::test {

ServedDaemon::ServedDaemon(std::filesystem::path kovraidEmu, std::filesystem::path dir)
    : program_(std::move(kovraidEmu)), dir_(std::move(dir)) {}

ServedDaemon::~ServedDaemon() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ServedDaemon::start(std::chrono::steady_clock::time_point deadline) {
    // Built before the fork, so the child allocates no memory between fork and exec.
    const std::string program = program_.string(), dir = dir_.string(),
                      log = (dir_ / "daemon.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(program.c_str(), "kovraid-emu", "serve", dir.c_str(), nullptr);
        ::_exit(127);
    }
    while (std::chrono::steady_clock::now() < deadline) {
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
    // The child may still be running here; its id is kept so that the destructor ends it.
    return false;
}

void ServedDaemon::killHard() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ServedDaemon::log() const {
    std::ifstream f(dir_ / "daemon.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace kov::test
