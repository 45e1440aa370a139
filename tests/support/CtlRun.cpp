#include "tests/support/CtlRun.h"

#include "tests/support/CtlProcess.h"

#include <csignal>

namespace kov::test {

CtlResult RunCtl(const std::filesystem::path& kovraidctl, const std::filesystem::path& machineDir,
                 std::vector<std::string> args, const std::map<std::string, std::string>& env,
                 std::chrono::milliseconds limit) {
    CtlResult result;
    args.insert(args.begin(), "--machine=" + machineDir.string());
    CtlProcess process(kovraidctl, std::move(args), machineDir, env);
    if (!process.started()) {
        result.err = "cannot start " + kovraidctl.string();
        return result;
    }
    process.closeInput(); // no answer to any question
    result.exitCode = process.exitCode(limit);
    if (!process.exited()) {
        result.timedOut = true;
        process.signal(SIGKILL);
        process.exitCode(limit);
    }
    result.signal = process.termSignal();
    result.out = process.out();
    result.err = process.err();
    return result;
}

} // namespace kov::test
