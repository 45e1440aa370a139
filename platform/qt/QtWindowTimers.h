#pragma once
// WindowTimers over Qt: one QTimer per id, all delivering to one target on the window thread.
#include "platform/WindowPorts.h"

#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace kov {

class QtWindowTimers final : public WindowTimers {
public:
    explicit QtWindowTimers(TimerTarget& target);
    // Stops every timer; safe from inside the target's onTimer.
    ~QtWindowTimers() override;
    QtWindowTimers(const QtWindowTimers&) = delete;
    QtWindowTimers& operator=(const QtWindowTimers&) = delete;

    void startTimer(TimerId id, std::chrono::milliseconds period) override;
    void stopTimer(TimerId id) override;
    bool isActive(TimerId id) const;

private:
    TimerTarget& target_;
    std::map<TimerId, QTimer*> timers_;
    std::optional<TimerId> firing_; // the id whose timeout is being delivered
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The TimersFactory of the Qt views.
std::unique_ptr<WindowTimers> makeQtWindowTimers(TimerTarget& target);

} // namespace kov
