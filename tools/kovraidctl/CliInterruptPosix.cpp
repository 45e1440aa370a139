#include "tools/kovraidctl/CliInterrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>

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

// Waits until `fd` has something to read, letting SIGINT through for the wait only. False
// when Ctrl-C came (now, or at an earlier question).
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

// For the SIGINT watcher of a copy: when a question is open on another thread, the
// interruption is handed to it and the result is true.
bool InterruptOpenQuestion() {
    std::lock_guard lock(questionMutex);
    if (!questionOpen)
        return false;
    interrupted = 1;
    pthread_kill(questionThread, SIGINT);
    return true;
}

} // namespace

AnswerRead ReadAnswerLine(std::FILE* in, std::string& line) {
    if (!WaitForAnswer(fileno(in)))
        return AnswerRead::Interrupted;
    char text[64];
    if (!std::fgets(text, sizeof text, in))
        return AnswerRead::NoInput;
    line.assign(text, std::strcspn(text, "\r\n"));
    return AnswerRead::Line;
}

bool QuestionInterrupted() {
    return interrupted != 0;
}

void BlockInterruptSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// A watcher thread takes SIGINT (blocked everywhere else) with sigwait.
struct InterruptWatch::State {
    std::atomic<bool> leaving{false};
    std::thread watcher;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>()) {
    BlockInterruptSignal();
    state_->watcher = std::thread([state = state_.get(), onInterrupt = std::move(onInterrupt)] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        while (true) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || state->leaving)
                return;
            // At a question (the copy error prompt) the question takes it: Abort.
            if (InterruptOpenQuestion())
                continue;
            onInterrupt();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    state_->leaving = true;
    pthread_kill(state_->watcher.native_handle(), SIGINT);
    state_->watcher.join();
}

} // namespace kov::cli
