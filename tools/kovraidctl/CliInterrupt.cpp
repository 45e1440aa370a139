#include "tools/kovraidctl/CliInterrupt.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>

namespace kov::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// The thread waiting in WaitForAnswer, if any.
std::mutex questionMutex;
bool questionOpen = false;
pthread_t questionThread{};

void onInterrupt(int) {
    interrupted = 1;
}

} // namespace

bool WaitForAnswer(int fd) {
    if (interrupted)
        return false;
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &sigint, &previousMask);
    // No SA_RESTART: the signal ends the wait below with EINTR.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previousAction {};
    sigaction(SIGINT, &action, &previousAction);
    {
        std::lock_guard lock(questionMutex);
        questionThread = pthread_self();
        questionOpen = true;
    }
    // SIGINT is let through only while waiting, atomically with the wait: a Ctrl-C pending
    // since before the question ends it at once.
    sigset_t waitMask = previousMask;
    sigdelset(&waitMask, SIGINT);
    pollfd input{fd, POLLIN, 0};
    while (!interrupted) {
        const int ready = ppoll(&input, 1, nullptr, &waitMask);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    {
        std::lock_guard lock(questionMutex);
        questionOpen = false;
    }
    sigaction(SIGINT, &previousAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return interrupted == 0;
}

bool QuestionInterrupted() {
    return interrupted != 0;
}

bool InterruptOpenQuestion() {
    std::lock_guard lock(questionMutex);
    if (!questionOpen)
        return false;
    interrupted = 1;
    pthread_kill(questionThread, SIGINT);
    return true;
}

} // namespace kov::cli
