/*
 * Shows message boxes as lines of text and turns a preset answer or a typed line into the button
 * pressed. show() prints the text, returns a preset answer if there is one for that kind of box,
 * and otherwise calls askLine, whose empty result it maps to No, Cancel or Abort. The mutex covers
 * show() but not the two setters, so these belong before the first box.
 */
#include "tools/kovraidctl/TerminalMessageBox.h"

#include "tools/kovraidctl/CliInterrupt.h"

#include <cctype>
#include <string>

namespace kov::cli {

namespace {
// The system's texts use \r\n and trailing blanks; a terminal wants plain lines.
std::string forTerminal(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    // Carriage returns are gone by now, so "Done.\r\n\r\n" ends as "Done."; line breaks inside the
    // text stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}
} // namespace

TerminalMessageBox::TerminalMessageBox(std::FILE* in, std::FILE* out) : in_(in), out_(out) {
    // Unbuffered, so that what is left of a line is never held where the wait for the next
    // answer (on the descriptor) cannot see it.
    std::setvbuf(in_, nullptr, _IONBF, 0);
}

std::optional<char> TerminalMessageBox::askLine(const char* prompt) {
    std::fputs(prompt, out_);
    // The prompt has no newline, so a buffered stream could hold it back while the program already
    // waits.
    std::fflush(out_);
    std::string line;
    switch (ReadAnswerLine(in_, line)) {
    case AnswerRead::Interrupted:
        std::fputs("interrupted\n", out_);
        return std::nullopt; // counts as No, or Abort
    case AnswerRead::NoInput:
        return std::nullopt;
    case AnswerRead::Line:
        break;
    }
    // Only the first non-blank character counts: "  Yes" gives 'y', a blank line gives nothing.
    // The casts are needed because isspace and tolower are undefined for negative values.
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c)))
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::nullopt;
}

MsgAnswer TerminalMessageBox::show(const MessageBoxRequest& request) {
    // Held through the question as well, so boxes from several threads cannot mix their texts or
    // take each other's answers.
    std::lock_guard lock(mutex_);
    std::fprintf(out_, "[%s] %s\n", request.caption.c_str(), forTerminal(request.text).c_str());
    switch (request.buttons) {
    case MsgButtons::Ok:
        return MsgAnswer::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::OkCancel: {
        const bool yesNo = request.buttons == MsgButtons::YesNo;
        const MsgAnswer yes = yesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
        const MsgAnswer no = yesNo ? MsgAnswer::No : MsgAnswer::Cancel;
        if (assumeYes_) {
            std::fputs(yesNo ? "  -> Yes (--yes)\n" : "  -> OK (--yes)\n", out_);
            return yes;
        }
        auto c = askLine(yesNo ? "  [y/N] " : "  [o(k)/C(ancel)] ");
        return (c == 'y' || c == 'o') ? yes : no;
    }
    case MsgButtons::AbortRetryIgnore: {
        // The assume-yes setting has no effect on this prompt; only its own preset answers it.
        if (copyErrorAnswer_) {
            const char* name = *copyErrorAnswer_ == MsgAnswer::Retry    ? "Retry"
                               : *copyErrorAnswer_ == MsgAnswer::Ignore ? "Ignore"
                                                                        : "Abort";
            std::fprintf(out_, "  -> %s (--on-error)\n", name);
            return *copyErrorAnswer_;
        }
        auto c = askLine("  [a]bort / [r]etry / [i]gnore: ");
        if (c == 'r')
            return MsgAnswer::Retry;
        if (c == 'i')
            return MsgAnswer::Ignore;
        return MsgAnswer::Abort;
    }
    }
    return MsgAnswer::Ok;
}

} // namespace kov::cli
