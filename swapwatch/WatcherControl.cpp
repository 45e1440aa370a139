#include "swapwatch/WatcherControl.h"

#include <algorithm>

namespace kov::swapwatch {

WatcherControl::WatcherControl(EventLog& log, Clock& clock, WindowThread& window, MessageBox& boxes,
                               WindowWatcherPort::Handler handler)
    : log_(log), clock_(clock), window_(window), boxes_(boxes), handler_(std::move(handler)) {}

WatcherControl::~WatcherControl() {
    // Every port is closed before any thread is joined. A watcher waiting for the window thread
    // would otherwise never end, because that thread is busy here.
    for (Run& run : runs_) {
        run.watcher->stop();
        run.port->close();
    }
    runs_.clear(); // each watcher joins its thread
}

void WatcherControl::start() {
    stop();
    prune();
    Run run;
    run.port = std::make_unique<WindowWatcherPort>(window_, boxes_, handler_);
    run.watcher = std::make_unique<EventLogWatcher>(log_, clock_, *run.port, lastAdapterId_);
    run.watcher->start();
    runs_.push_back(std::move(run));
    current_ = true;
}

void WatcherControl::stop() {
    if (!current_)
        return;
    runs_.back().watcher->stop();
    runs_.back().port->close();
    current_ = false;
}

bool WatcherControl::running() const {
    return current_ && runs_.back().watcher->running();
}

std::size_t WatcherControl::liveRuns() const {
    return static_cast<std::size_t>(std::count_if(
        runs_.begin(), runs_.end(), [](const Run& r) { return r.watcher->running(); }));
}

void WatcherControl::prune() {
    // Called with no current run: every run here has been told to stop.
    std::erase_if(runs_, [](const Run& r) { return !r.watcher->running(); });
}

} // namespace kov::swapwatch
