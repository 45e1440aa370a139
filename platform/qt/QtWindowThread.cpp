/*
 * Defers tasks through Qt's event queue.
 */
#include "platform/qt/QtWindowThread.h"

#include <QMetaObject>

namespace kov {

void QtWindowThread::post(std::function<void()> task) {
    // Queued even on the window thread, so post() never runs a task inline.
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

} // namespace kov
