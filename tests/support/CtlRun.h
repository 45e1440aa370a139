#pragma once
// One kovraidctl run as a child process, to its end: stdin empty, stdout and stderr kept, with
// extra environment variables. For the tests that kill a copy and resume it, and the ones that
// drive a served machine.
#include <chrono>
#include <filesystem>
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

CtlResult RunCtl(const std::filesystem::path& kovraidctl, const std::filesystem::path& machineDir,
                 std::vector<std::string> args, const std::map<std::string, std::string>& env,
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// Any program run the same way (kovraid-emu's verbs, say), its output kept in files of `dir`.
CtlResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                     std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {},
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

} // namespace kov::test
