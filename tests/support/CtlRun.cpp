#include "tests/support/CtlRun.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
    const std::filesystem::path outPath = dir / "ctl-stdout.txt";
    const std::filesystem::path errPath = dir / "ctl-stderr.txt";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "cannot start " + program.string();
        return result;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG | WUNTRACED) == pid) {
            if (!WIFSTOPPED(status))
                break;
            if (onStop)
                onStop();
            ::kill(pid, SIGCONT);
            continue;
        }
        if (std::chrono::steady_clock::now() > end) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream f(file);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    result.out = read(outPath);
    result.err = read(errPath);
    return result;
}

} // namespace kov::test
