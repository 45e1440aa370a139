#pragma once
// kovraid-emu serve DIR as a child process: the real daemon, for the tests that run the
// programs against it as the user would. Stopped with SIGTERM when the object goes.
#include <chrono>
#include <filesystem>

#include <sys/types.h>

namespace kov::test {

class ServedDaemon {
public:
    // `kovraidEmu`: the kovraid-emu binary; `dir`: the machine folder (its log goes there).
    ServedDaemon(std::filesystem::path kovraidEmu, std::filesystem::path dir);
    ~ServedDaemon();
    ServedDaemon(const ServedDaemon&) = delete;
    ServedDaemon& operator=(const ServedDaemon&) = delete;

    // Starts it and waits until it answers; false when it does not before `deadline` (or
    // gave up: see log()).
    bool start(std::chrono::steady_clock::time_point deadline);
    void killHard();
    std::string log() const;

private:
    std::filesystem::path program_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

} // namespace kov::test
