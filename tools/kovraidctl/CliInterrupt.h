#pragma once
// Ctrl-C at a question of the terminal's message box. The question ends as if answered No
// (Abort for the copy error prompt), and so does every later one, so the command ends with
// nothing more written. Outside a question, Ctrl-C is the copy's stop (RunCopyDialog).

namespace kov::cli {

// Waits until `fd` has something to read, letting SIGINT through for the wait only. False
// when Ctrl-C came (now, or at an earlier question).
bool WaitForAnswer(int fd);

// True once Ctrl-C ended a question.
bool QuestionInterrupted();

// For the SIGINT watcher of a copy: when a question is open on another thread, the
// interruption is handed to it and the result is true.
bool InterruptOpenQuestion();

} // namespace kov::cli
