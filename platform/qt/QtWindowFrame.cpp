#include "platform/qt/QtWindowFrame.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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

int titleBarWidth(const QString& title) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A title-bar button is about as wide as the bar is high: the text's height and a margin.
    // Beside the text: the icon, three buttons and the frame and spaces, about two more.
    const int button = metrics.height() + 8;
    return metrics.horizontalAdvance(title) + 6 * button;
}

void fitTitle(QWidget& dialog) {
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), titleBarWidth(dialog.windowTitle())));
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
