#pragma once
// One kovraidctl run as a child process, to its end: stdin empty, stdout and stderr kept, with
// extra environment variables. For the tests that kill a copy and resume it, and the ones that
// drive a served machine.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kov::test {

struct CtlResult {
    int exitCode = -1;     // when it exited
    int signal = 0;        // when a signal ended it
    bool timedOut = false; // killed by the run after `limit`
    std::string out;
    std::string err;
};

// `onStop`, when given, runs each time the child stops (SIGSTOP, as KOVRAIDCTL_TEST_STOP_AT
// makes it), and the child is continued afterwards.
CtlResult RunCtl(const std::filesystem::path& kovraidctl, const std::filesystem::path& machineDir,
                 std::vector<std::string> args, const std::map<std::string, std::string>& env,
                 std::chrono::milliseconds limit = std::chrono::seconds(60),
                 const std::function<void()>& onStop = {});

// Any program run the same way (kovraid-emu's verbs, say), its output kept in files of `dir`.
CtlResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                     std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60),
                     const std::function<void()>& onStop = {});

} // namespace kov::test
