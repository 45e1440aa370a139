#include "platform/qt/QtWindowFrame.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace kov {

void setDialogFrame(QWidget& window, bool closable) {
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (closable)
        flags |= Qt::WindowCloseButtonHint;
    window.setWindowFlags(flags);
}

void settleDialog(QWidget& dialog) {
    dialog.adjustSize();
    dialog.setFixedSize(dialog.size());
    if (dialog.parentWidget() == nullptr)
        placeCentred(dialog);
}

void placeCentred(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace kov
