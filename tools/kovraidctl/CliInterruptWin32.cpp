#include "tools/kovraidctl/CliInterrupt.h"

#include "platform/win32/WindowsApi.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace kov::cli {
namespace {

// Ctrl-C reaches the process as a call of the console's control handler on a thread the
// system starts for it. The handler stays installed for the life of the process; while no
// question is open and no watch lives it passes the signal on, and the program ends as usual.
std::atomic<bool> interrupted{false};

std::mutex mutex;
HANDLE questionThread = nullptr; // the thread reading an answer, while it does
std::function<void()>* watch = nullptr;
int watchCalls = 0; // calls of the watch's function under way
std::condition_variable watchIdle;

BOOL WINAPI onControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    std::unique_lock lock(mutex);
    if (questionThread) {
        interrupted = true;
        // The reader may not be in its read yet: cancel again until it has left the
        // question. (A console read ends by itself at Ctrl-C.)
        while (questionThread) {
            CancelSynchronousIo(questionThread);
            lock.unlock();
            Sleep(10);
            lock.lock();
        }
        return TRUE;
    }
    if (watch) {
        // Called without the lock (it posts to the window thread); the watch's end waits
        // for it.
        std::function<void()>& onInterrupt = *watch;
        ++watchCalls;
        lock.unlock();
        onInterrupt();
        lock.lock();
        --watchCalls;
        watchIdle.notify_all();
        return TRUE;
    }
    return FALSE;
}

void installHandler() {
    static const bool installed = SetConsoleCtrlHandler(onControl, TRUE) != 0;
    (void)installed;
}

} // namespace

AnswerRead ReadAnswerLine(std::FILE* in, std::string& line) {
    installHandler();
    {
        std::lock_guard lock(mutex);
        if (interrupted)
            return AnswerRead::Interrupted;
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        &questionThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    char text[64];
    const bool read = std::fgets(text, sizeof text, in) != nullptr;
    {
        std::lock_guard lock(mutex);
        CloseHandle(questionThread);
        questionThread = nullptr;
    }
    if (interrupted) {
        std::clearerr(in);
        return AnswerRead::Interrupted;
    }
    if (!read)
        return AnswerRead::NoInput;
    line.assign(text, std::strcspn(text, "\r\n"));
    return AnswerRead::Line;
}

bool QuestionInterrupted() {
    return interrupted;
}

void BlockInterruptSignal() {
    // Nothing to block: Ctrl-C comes on the handler's own thread, never on a worker.
}

struct InterruptWatch::State {
    std::function<void()> onInterrupt;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : state_(std::make_unique<State>(State{std::move(onInterrupt)})) {
    installHandler();
    std::lock_guard lock(mutex);
    watch = &state_->onInterrupt;
}

InterruptWatch::~InterruptWatch() {
    std::unique_lock lock(mutex);
    watch = nullptr;
    watchIdle.wait(lock, [] { return watchCalls == 0; });
}

} // namespace kov::cli
