#pragma once
// Message boxes on the terminal: texts go to stderr, questions are asked on stdin unless an
// answer was given on the command line. Without a terminal answer a question counts as No
// (Abort for the copy error prompt), so nothing is changed by accident.
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace kov::cli {

class TerminalMessageBox final : public MessageBox {
public:
    // Ctrl-C at a question answers it No (Abort), and every later one too (CliInterrupt.h).
    TerminalMessageBox(std::FILE* in = stdin, std::FILE* out = stderr);

    // --yes: every Yes/No and OK/Cancel question is answered Yes/OK.
    void setAssumeYes(bool yes) { assumeYes_ = yes; }
    // --on-error: the Abort/Retry/Ignore prompt is answered with this.
    void setCopyErrorAnswer(std::optional<MsgAnswer> answer) { copyErrorAnswer_ = answer; }

    MsgAnswer show(const MessageBoxRequest& request) override;

private:
    std::optional<char> askLine(const char* prompt);

    std::FILE* in_;
    std::FILE* out_;
    bool assumeYes_ = false;
    std::optional<MsgAnswer> copyErrorAnswer_;
    std::mutex mutex_;
};

} // namespace kov::cli
