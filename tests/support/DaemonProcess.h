#pragma once
// `kovraid-emu serve DIR` as a child process of a test, its output in DIR/daemon.log; ended
// with SIGTERM when the object goes (or at once with killHard()).
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kov::test {

class DaemonProcess {
public:
    using Clock = std::chrono::steady_clock;

    DaemonProcess(std::filesystem::path kovraidEmu, std::filesystem::path dir)
        : emu_(std::move(kovraidEmu)), dir_(std::move(dir)) {}
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts it and waits until its socket answers; false when it gave up or did not answer
    // by `deadline` (see log()).
    bool start(Clock::time_point deadline);
    // SIGTERM, and the wait for its end.
    void stop();
    void killHard();
    std::string log() const;

private:
    void end(int signal);

    std::filesystem::path emu_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

} // namespace kov::test
