/*
 * Forks and execs a program with its output on a pipe that the test reads by line or to the end.
 * pid_ stays positive until wait() has collected the process, and the other calls use it to tell
 * whether there is still one to signal. Read long output before wait(): a child that has filled
 * the pipe blocks until someone reads.
 */
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kov::test {

ChildProcess::ChildProcess(std::vector<std::string> args, bool errorsToo) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(errorsToo ? out[1] : null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_ >= 0)
        ::close(out_);
}

// Reads a single byte at a time, so that nothing past the newline is taken and rest() can go on
// from there.
std::string ChildProcess::line() {
    std::string s;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n')
        s.push_back(c);
    return s;
}

std::string ChildProcess::rest() {
    std::string s;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(out_, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

void ChildProcess::signal(int sig) {
    if (pid_ > 0) // never -1: that would signal every process of the user
        ::kill(pid_, sig);
}

bool ChildProcess::stop() {
    int status = 0;
    return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ &&
           WIFSTOPPED(status);
}

int ChildProcess::wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
        pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace kov::test
