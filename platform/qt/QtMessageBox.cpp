#include "platform/qt/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <vector>

namespace kov {

namespace {

QMessageBox::Icon qtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    MsgAnswer answer;
};

// In the order the buttons stand; the first is the default button.
std::vector<ButtonAnswer> buttonsOf(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNo:
        return {{QMessageBox::Yes, MsgAnswer::Yes}, {QMessageBox::No, MsgAnswer::No}};
    case MsgButtons::OkCancel:
        return {{QMessageBox::Ok, MsgAnswer::Ok}, {QMessageBox::Cancel, MsgAnswer::Cancel}};
    case MsgButtons::AbortRetryIgnore:
        return {{QMessageBox::Abort, MsgAnswer::Abort},
                {QMessageBox::Retry, MsgAnswer::Retry},
                {QMessageBox::Ignore, MsgAnswer::Ignore}};
    case MsgButtons::Ok:
        break;
    }
    return {{QMessageBox::Ok, MsgAnswer::Ok}};
}

// The answer a box gives when it is closed without a button: its Cancel or No, else its only
// button. Boxes that have neither (Abort, Retry, Ignore) cannot be closed that way.
MsgAnswer closeAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNo:
        return MsgAnswer::No;
    case MsgButtons::OkCancel:
        return MsgAnswer::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return MsgAnswer::Abort;
    case MsgButtons::Ok:
        break;
    }
    return MsgAnswer::Ok;
}

} // namespace

QWidget* QtMessageBox::ownerWidget(MsgOwner owner) {
    if (owner == nullptr)
        return nullptr;
    // Compare addresses only: the owner is an opaque token, never cast back.
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<const void*>(w) == owner)
            return w;
    return nullptr;
}

MsgAnswer QtMessageBox::showHere(const MessageBoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    ownerWidget(request.owner));
    box.setTextFormat(Qt::PlainText);
    const std::vector<ButtonAnswer> buttons = buttonsOf(request.buttons);
    for (const ButtonAnswer& b : buttons)
        box.addButton(b.button);
    box.setDefaultButton(buttons.front().button);
    if (request.buttons == MsgButtons::AbortRetryIgnore)
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    box.exec();
    for (const ButtonAnswer& b : buttons)
        if (box.clickedButton() == box.button(b.button))
            return b.answer;
    return closeAnswer(request.buttons);
}

MsgAnswer QtMessageBox::show(const MessageBoxRequest& request) {
    if (QThread::currentThread() == context_.thread())
        return showHere(request);
    // A worker: the window thread shows the box; this thread waits for the answer.
    MsgAnswer answer = closeAnswer(request.buttons);
    QMetaObject::invokeMethod(
        &context_, [&request] { return showHere(request); }, Qt::BlockingQueuedConnection, &answer);
    return answer;
}

} // namespace kov
