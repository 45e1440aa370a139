#pragma once
// One program of the suite (kovraidctl, kovraid-emu) as a child process the test watches
// while it runs: stdin a pipe the test may write to, stdout and stderr in files of their own,
// extra environment variables. It may be stopped (SIGSTOP, sent by the test or raised by
// itself) and continued. Killed when the object goes while it still runs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kov::test {

class CtlProcess {
public:
    // Runs `program` with `args` (the machine option is the caller's) in the environment of
    // the test plus `env`. Its output goes to files in `outputDir` named after the process.
    CtlProcess(const std::filesystem::path& program, std::vector<std::string> args,
               const std::filesystem::path& outputDir,
               const std::map<std::string, std::string>& env = {});
    ~CtlProcess();
    CtlProcess(const CtlProcess&) = delete;
    CtlProcess& operator=(const CtlProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void write(const std::string& text);
    void closeInput();
    void signal(int sig);
    std::string out() const;
    std::string err() const;

    // Polls until `done` holds or `limit` passes; true when it held.
    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
    bool waitForText(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Waits until the process is stopped (by SIGSTOP); false when it ended or `limit` passed.
    bool waitStopped(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // SIGCONT.
    void resume();
    bool exited();
    // The exit code, or -1 when the process did not exit normally within `limit` (it is then
    // left running).
    int exitCode(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // The signal that ended it, 0 when none did (or it has not ended).
    int termSignal() const;

private:
    bool reap(int options);

    pid_t pid_ = -1;
    int stdinWrite_ = -1;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    std::optional<int> status_;
};

} // namespace kov::test
