#pragma once
// A copy dialog on the terminal: an EngineView that draws a progress bar (percent, the
// worker's last text, MB/s, time left), prints the disk descriptions once, and shows message
// boxes through the terminal's message box. RunCopyDialog drives an engine on a real-time
// window thread until its dialog ends; Ctrl-C runs the engine's stop routine on that thread
// and the run goes on until the stop has finished.
#include "platform/MessageBox.h"
#include "raid/copy/CopyDialog.h"
#include "raid/copy/EngineView.h"
#include "raid/pages/EventLoop.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace kov::cli {

class CliProgress final : public EngineView {
public:
    // `progressControl` / `labelControl`: the ids of the engine's progress bar and of its
    // progress label (the worker's texts).
    CliProgress(MessageBox& messageBox, int progressControl, int labelControl,
                std::FILE* out = stderr);

    // Names printed before other controls' texts ("Source", "Target").
    void nameControl(int control, std::string name) { names_[control] = std::move(name); }
    // The job whose doneSectors / totalSectors give the transfer rate (may be null).
    void watch(const CopyJob* job) { job_ = job; }

    void setText(int control, const std::string& text) override;
    void setProgress(int control, int position) override;
    void enableButton(int, bool) override {}
    MsgAnswer showMessage(const MessageBoxRequest& request) override;
    void endDialog() override;

    bool ended() const { return ended_; }

private:
    void draw();
    void breakLine();

    MessageBox& messageBox_;
    int progressControl_;
    int labelControl_;
    std::FILE* out_;
    std::map<int, std::string> names_;
    const CopyJob* job_ = nullptr;
    int position_ = 0;
    std::string label_;
    bool lineOpen_ = false;
    bool ended_ = false;
    std::chrono::steady_clock::time_point rateStart_{};
    std::uint32_t rateStartSectors_ = 0;
    bool rateStarted_ = false;
};

// Runs `engine` (already initialised and started) on `loop` until its dialog ends. Ctrl-C
// while it runs posts `engine.stop()` to the loop (CliInterrupt.h). Returns the engine's
// success.
bool RunCopyDialog(EventLoop& loop, CopyDialog& engine);

} // namespace kov::cli
