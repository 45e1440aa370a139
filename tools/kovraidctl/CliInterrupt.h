#pragma once
// Ctrl-C in kovraidctl, the one place that knows how the system delivers it (SIGINT on POSIX,
// the console's control handler on Windows; CliInterruptPosix.cpp, CliInterruptWin32.cpp).
//
// At a question of the terminal's message box Ctrl-C ends the question as if answered No
// (Abort for the copy error prompt), and every later question too, so the command ends with
// nothing more written. During a copy, outside a question, it is the copy's stop
// (InterruptWatch, used by RunCopyDialog). Anywhere else it ends the program, as usual.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace kov::cli {

enum class AnswerRead {
    Line,        // `line` holds what was typed, without its line end
    Interrupted, // Ctrl-C came, now or at an earlier question
    NoInput,     // the input ended or failed
};

// Reads the answer to a question: one line of `in`, waiting with Ctrl-C let through for the
// wait only.
AnswerRead ReadAnswerLine(std::FILE* in, std::string& line);

// True once Ctrl-C ended a question.
bool QuestionInterrupted();

// Keeps Ctrl-C away from the calling thread and every thread it starts afterwards, so that a
// copy worker never takes it. Call before the worker exists.
void BlockInterruptSignal();

// While it exists, Ctrl-C outside a question calls `onInterrupt` on a thread of its own; at a
// question (the copy error prompt, asked while the watch lives) it ends the question instead.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace kov::cli
