#include "raid/shell/KeySwallower.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace kov {

bool KeySwallower::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    // Keys reach the window system's window before its widgets: judge by the active window.
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr)
        widget = QApplication::activeWindow();
    return widget == nullptr || qobject_cast<QMessageBox*>(widget->window()) == nullptr;
}

} // namespace kov
