/*
 * Draws a copy engine's progress on one terminal line that is redrawn in place, and runs the
 * engine's event loop until its dialog ends. Label texts and positions are stored and trigger a
 * redraw, while other texts, message boxes and the dialog's end first close the open bar line so
 * that nothing is printed over it.
 */
#include "tools/kovraidctl/CliProgress.h"

#include "raid/copy/CopyJob.h"
#include "tools/kovraidctl/CliInterrupt.h"

namespace kov::cli {

CliProgress::CliProgress(MessageBox& messageBox, int progressControl, int labelControl,
                         std::FILE* out)
    : messageBox_(messageBox), progressControl_(progressControl), labelControl_(labelControl),
      out_(out) {}

void CliProgress::breakLine() {
    if (lineOpen_) {
        std::fputc('\n', out_);
        lineOpen_ = false;
    }
}

// A label text becomes part of the bar line. Text for another control gets its own line, with its
// trailing line ends cut and inner carriage returns dropped: "A\r\nB\r\n" prints as "A\nB".
void CliProgress::setText(int control, const std::string& text) {
    if (control == labelControl_) {
        label_ = text;
        draw();
        return;
    }
    breakLine();
    std::string shown = text;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    std::string line;
    for (char c : shown)
        if (c != '\r')
            line += c;
    const auto name = names_.find(control);
    if (name != names_.end())
        std::fprintf(out_, "%s: %s\n", name->second.c_str(), line.c_str());
    else
        std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void CliProgress::setProgress(int control, int position) {
    if (control != progressControl_)
        return;
    position_ = position;
    draw();
}

// The position counts tenths of a percent, so 455 prints as 45.5%.
void CliProgress::draw() {
    constexpr int kWidth = 30;
    const int filled = position_ * kWidth / kProgressRange;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    char rate[64] = "";
    if (job_) {
        const auto now = std::chrono::steady_clock::now();
        const std::uint32_t done = job_->doneSectors;
        // The rate counts from the first draw that finds the job running, so sectors already done
        // by then do not inflate it.
        if (!rateStarted_ && job_->running != 0) {
            rateStarted_ = true;
            rateStart_ = now;
            rateStartSectors_ = done;
        }
        const double seconds = std::chrono::duration<double>(now - rateStart_).count();
        // The short wait avoids a wild first figure, and requiring progress keeps the divisor
        // below above zero and the unsigned subtraction from wrapping. With 20480 sectors done in
        // 2 s and 102400 to go, this shows 5.2 MB/s and 0:10 left.
        if (rateStarted_ && seconds > 0.2 && done > rateStartSectors_) {
            const double sectorsPerSecond = (done - rateStartSectors_) / seconds;
            const std::uint32_t total = job_->totalSectors;
            const double left = total > done ? (total - done) / sectorsPerSecond : 0.0;
            std::snprintf(rate, sizeof rate, "  %.1f MB/s  %d:%02d left",
                          sectorsPerSecond * 512.0 / 1e6, static_cast<int>(left) / 60,
                          static_cast<int>(left) % 60);
        }
    }
    // The carriage return goes back to the line start, and the escape at the end erases what a
    // longer earlier line left behind.
    std::fprintf(out_, "\r[%s] %5.1f%%  %s%s\033[K", bar.c_str(), position_ / 10.0, label_.c_str(),
                 rate);
    std::fflush(out_);
    lineOpen_ = true;
}

MsgAnswer CliProgress::showMessage(const MessageBoxRequest& request) {
    breakLine();
    return messageBox_.show(request);
}

void CliProgress::endDialog() {
    breakLine();
    ended_ = true;
}

bool RunCopyDialog(EventLoop& loop, CopyDialog& engine) {
    // Ctrl-C hands the stop routine to the window thread; the engine's own threads never see
    // it.
    {
        const InterruptWatch watch([&] {
            std::fputs("\nkovraidctl: interrupted, stopping\n", stderr);
            // The dialog may end between the post and its turn on the loop, hence the second look
            // at ended() before stopping.
            loop.post([&engine] {
                if (!engine.ended())
                    engine.stop();
            });
        });
        loop.runUntil([&] { return engine.ended(); });
    }
    return engine.succeeded();
}

} // namespace kov::cli
