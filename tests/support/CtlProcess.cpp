/*
 * Spawns a program with stdin on a pipe and stdout and stderr in files, then watches it by
 * polling. The timed waits go through waitFor(), and reap() collects the child's state for them.
 * Once reap() has stored the final status in status_, the pid no longer belongs to the child, so
 * signal(), reap() and the destructor check status_ before they use it. The output can be read
 * while the child runs, since out() and err() read the files afresh at each call.
 */
#include "tests/support/CtlProcess.h"

#include <atomic>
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
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream f(file);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

CtlProcess::CtlProcess(const std::filesystem::path& program, std::vector<std::string> args,
                       const std::filesystem::path& outputDir,
                       const std::map<std::string, std::string>& env) {
    // Several may run at once in one folder: each its own files.
    static std::atomic<int> runs{0};
    const std::string name = program.filename().string() + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++runs);
    outPath_ = outputDir / (name + ".out");
    errPath_ = outputDir / (name + ".err");
    std::vector<std::string> envText;
    // Variables that `env` sets are left out of the copy, so that the child does not get them
    // twice. With PATH in `env`, an inherited "PATH=/bin" is cut at the "=" to the key "PATH" and
    // dropped; the new value is added below.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [key, value] : env)
        envText.push_back(key + "=" + value);
    args.insert(args.begin(), program.string());
    // These arrays point into the strings of `args` and `envText`, so neither may change from here
    // until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec keeps the pipe's ends out of other children. A write end left open in one of
    // them would keep this child from seeing the end of its input after closeInput().
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    stdinWrite_ = in[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // A process group of its own: a stop it raises on itself (or one the test sends) reaches it
    // alone, not the job the test runs in.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
}

CtlProcess::~CtlProcess() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::kill(pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
}

void CtlProcess::write(const std::string& text) {
    if (stdinWrite_ >= 0) [[maybe_unused]]
        const ssize_t n = ::write(stdinWrite_, text.data(), text.size());
}

void CtlProcess::closeInput() {
    if (stdinWrite_ >= 0)
        ::close(stdinWrite_);
    stdinWrite_ = -1;
}

void CtlProcess::signal(int sig) {
    if (pid_ > 0 && !status_)
        ::kill(pid_, sig);
}

std::string CtlProcess::out() const {
    return readFile(outPath_);
}

std::string CtlProcess::err() const {
    return readFile(errPath_);
}

// `done` is tested before the time, so a limit of 0 still gives it one chance.
bool CtlProcess::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CtlProcess::waitForText(const std::string& text, std::chrono::milliseconds limit) const {
    return waitFor([&] { return err().find(text) != std::string::npos; }, limit);
}

// True only for a reported stop, which needs WUNTRACED in `options`. An end is stored in status_
// and returns false, as does a child with nothing new to report.
bool CtlProcess::reap(int options) {
    if (pid_ <= 0 || status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, options | WNOHANG) != pid_)
        return false;
    if (WIFSTOPPED(status))
        return true;
    status_ = status;
    return false;
}

bool CtlProcess::waitStopped(std::chrono::milliseconds limit) {
    bool stopped = false;
    waitFor([&] { return (stopped = reap(WUNTRACED)) || status_.has_value(); }, limit);
    return stopped;
}

void CtlProcess::resume() {
    signal(SIGCONT);
}

bool CtlProcess::exited() {
    // Without WUNTRACED a stop is not consumed here and remains for waitStopped() to see.
    reap(0);
    return status_.has_value() || pid_ <= 0;
}

int CtlProcess::exitCode(std::chrono::milliseconds limit) {
    if (!waitFor([this] { return exited(); }, limit) || !status_)
        return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

int CtlProcess::termSignal() const {
    return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0;
}

} // namespace kov::test
