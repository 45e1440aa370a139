#pragma once
// A program run as a child process for a test, its standard output (and, when asked, its
// errors) on a pipe the test reads; killed at destruction if still running.
#include <string>
#include <vector>

namespace kov::test {

class ChildProcess {
public:
    // `args[0]` is the program's path.
    explicit ChildProcess(std::vector<std::string> args, bool errorsToo = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line it writes ("" at its end).
    std::string line();
    // Everything it writes until its end.
    std::string rest();
    // Sends `sig` while it runs (nothing once it has been waited for).
    void signal(int sig);
    // SIGSTOP, returning once every thread of it has stopped.
    bool stop();
    // Waits for its end: the exit status, or 128 + the signal that ended it.
    int wait();

private:
    int pid_ = -1;
    int out_ = -1;
};

} // namespace kov::test
