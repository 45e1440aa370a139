#include "platform/qt/QtMessageBox.h"

#include "platform/qt/QtWindowFrame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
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

// In the order the buttons stand, left to right; the first is the default button.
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

// A box without an owner opens centred on its screen, once it has sized itself to its text
// (which it does as it is shown).
class Box final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (parentWidget() == nullptr)
            placeCentred(*this);
    }
};

// The texts set a blank before "!" and "?"; word wrapping must not leave the mark alone at the
// start of a line, so those blanks are drawn as no-break spaces.
QString shownText(const std::string& text) {
    static const QRegularExpression blanksBeforeMark(QStringLiteral(" +(?=[!?])"));
    QString shown = QString::fromStdString(text);
    QRegularExpressionMatchIterator it = blanksBeforeMark.globalMatch(shown);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        shown.replace(match.capturedStart(), match.capturedLength(),
                      QString(match.capturedLength(), QChar::Nbsp));
    }
    return shown;
}

// A box as narrow as a short text would have its caption shortened by the window manager: it
// is made wide enough for the caption in a bold title font, beside the title bar's icon and
// buttons (some window managers draw minimise and maximise on every window) and the padding
// around them. (The box sizes itself from its layout, so the width goes in there.)
void keepCaptionWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr)
        return;
    QFont title = QApplication::font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int button = metrics.height() + 10;
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 5 * button;
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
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
    Box box(qtIcon(request.icon), QString::fromStdString(request.caption), shownText(request.text),
            QMessageBox::NoButton, ownerWidget(request.owner));
    box.setTextFormat(Qt::PlainText);
    const bool closable = request.buttons != MsgButtons::AbortRetryIgnore;
    setDialogFrame(box, closable);

    // The buttons stand in the order the request names them. Buttons of the standard kinds
    // would be ordered by their roles, differently on each desktop (Retry, Ignore, Abort on
    // most): each keeps the standard button's text and icon but takes one common role.
    const std::vector<ButtonAnswer> buttons = buttonsOf(request.buttons);
    std::vector<QAbstractButton*> shown;
    for (const ButtonAnswer& b : buttons) {
        QAbstractButton* button = box.addButton(b.button);
        box.removeButton(button);
        box.addButton(button, QMessageBox::ActionRole);
        shown.push_back(button);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(shown.front()));
    if (closable) {
        const MsgAnswer onClose = closeAnswer(request.buttons);
        for (std::size_t k = 0; k < buttons.size(); ++k)
            if (buttons[k].answer == onClose)
                box.setEscapeButton(shown[k]);
    }
    keepCaptionWhole(box);

    box.exec();
    for (std::size_t k = 0; k < buttons.size(); ++k)
        if (box.clickedButton() == shown[k])
            return buttons[k].answer;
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
