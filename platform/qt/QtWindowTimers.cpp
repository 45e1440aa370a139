#include "platform/qt/QtWindowTimers.h"

#include <QTimer>

#include <algorithm>

namespace kov {

QtWindowTimers::QtWindowTimers(TimerTarget& target) : target_(target) {}

QtWindowTimers::~QtWindowTimers() {
    *alive_ = false;
    for (auto& [id, timer] : timers_) {
        timer->stop();
        timer->disconnect();
        // A timer cannot be deleted while it delivers its own timeout.
        if (firing_ == id)
            timer->deleteLater();
        else
            delete timer;
    }
}

void QtWindowTimers::startTimer(TimerId id, std::chrono::milliseconds period) {
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, id, alive = alive_] {
            firing_ = id;
            target_.onTimer(id); // may stop, restart, or destroy this object
            if (*alive)
                firing_.reset();
        });
    }
    // Restarting: the new period counts from now, as a window timer set again does.
    timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(period.count(), 1)));
}

void QtWindowTimers::stopTimer(TimerId id) {
    if (auto it = timers_.find(id); it != timers_.end())
        it->second->stop();
}

bool QtWindowTimers::isActive(TimerId id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

std::unique_ptr<WindowTimers> makeQtWindowTimers(TimerTarget& target) {
    return std::make_unique<QtWindowTimers>(target);
}

} // namespace kov
