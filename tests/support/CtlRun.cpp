/*
 * Runs a program to its end through CtlProcess and gathers exit code, signal and output in one
 * result. RunCtl only puts the machine option in front and hands over to RunProgram, which closes
 * stdin, continues the child after each stop and kills it when the limit is over.
 */
#include "tests/support/CtlRun.h"

#include "tests/support/CtlProcess.h"

#include <csignal>

namespace kov::test {

CtlResult RunCtl(const std::filesystem::path& kovraidctl, const std::filesystem::path& machineDir,
                 std::vector<std::string> args, const std::map<std::string, std::string>& env,
                 std::chrono::milliseconds limit, const std::function<void()>& onStop) {
    args.insert(args.begin(), "--machine=" + machineDir.string());
    return RunProgram(kovraidctl, machineDir, std::move(args), env, limit, onStop);
}

CtlResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& dir,
                     std::vector<std::string> args, const std::map<std::string, std::string>& env,
                     std::chrono::milliseconds limit, const std::function<void()>& onStop) {
    CtlResult result;
    CtlProcess process(program, std::move(args), dir, env);
    if (!process.started()) {
        result.err = "cannot start " + program.string();
        return result;
    }
    process.closeInput(); // no answer to any question
    // One end for the whole run, onStop included: with a limit of 60 s, a stop that is over after
    // 20 s leaves about 40 s for the rest.
    const auto end = std::chrono::steady_clock::now() + limit;
    // A stop the child raises on itself is the test's moment to act; it is continued after.
    for (auto left = limit; process.waitStopped(left);
         left = std::chrono::duration_cast<std::chrono::milliseconds>(
             end - std::chrono::steady_clock::now())) {
        if (onStop)
            onStop();
        process.resume();
    }
    // It has ended, or the time is up.
    result.exitCode = process.exitCode(std::chrono::milliseconds(0));
    if (!process.exited()) {
        result.timedOut = true;
        process.signal(SIGKILL);
        process.resume();
        // Collects the killed process; until that is done termSignal() below would still return 0.
        process.exitCode(limit);
    }
    result.signal = process.termSignal();
    result.out = process.out();
    result.err = process.err();
    return result;
}

} // namespace kov::test
