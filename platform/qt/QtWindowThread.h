#pragma once
// WindowThread over Qt: posted work becomes a queued call on the thread that built the object
// (the GUI thread), run by its event loop in the order posted.
#include "platform/WindowPorts.h"

#include <QObject>

namespace kov {

class QtWindowThread final : public WindowThread {
public:
    // Construct on the window thread; work posted after destruction is dropped.
    QtWindowThread() = default;
    void post(std::function<void()> task) override;

private:
    QObject context_;
};

} // namespace kov
