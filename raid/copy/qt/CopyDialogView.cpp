/*
 * Passes an engine's orders to Qt widgets and hands the title-bar close back to it. The builders
 * store each control number in decimal as objectName, and the setters look widgets up by that
 * name, so a control has to be built before an order can reach it. The flag ended_ ties the ways
 * of finishing together: endDialog() sets it and leaves the modal loop, run() does not start once
 * it is set, and closeEvent() stops forwarding. Widgets get the dialog as parent, which deletes
 * them with itself.
 */
#include "raid/copy/qt/CopyDialogView.h"

#include "platform/qt/QtWindowFrame.h"
#include "raid/copy/CopyJob.h"
#include "widgets/Fonts.h"
#include "widgets/StyledLabel.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace kov {

namespace {

// The bytes are read as UTF-8; a lone "\n" or "\r" passes unchanged.
QString fromEngine(const std::string& text) {
    // The engines' texts use the Windows line ends of their edits.
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Sets up an empty window; its controls come from the builders below. The message box service is
// held by reference and has to outlive the dialog.
CopyDialogView::CopyDialogView(MessageBox& boxes, const char* caption, QWidget* parent)
    : QDialog(parent), boxes_(boxes) {
    setWindowTitle(QString::fromLatin1(caption));
    setModal(true);
    setFont(dialogFont());
    setDialogFrame(*this);
}

void CopyDialogView::setText(int control, const std::string& text) {
    // An unknown number gives null, which every cast passes on, so text for a control this dialog
    // lacks is dropped.
    QWidget* w = findChild<QWidget*>(QString::number(control));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(fromEngine(text));
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(w))
        multi->setPlainText(fromEngine(text));
    else if (auto* lab = qobject_cast<QLabel*>(w))
        lab->setText(fromEngine(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(fromEngine(text));
}

void CopyDialogView::setProgress(int control, int position) {
    // QProgressBar ignores a value outside its range and stays where it was; 250 of 1000 reaches
    // the 25% mark.
    if (auto* bar = findChild<QProgressBar*>(QString::number(control)))
        bar->setValue(position);
}

void CopyDialogView::enableButton(int control, bool enabled) {
    if (auto* w = findChild<QWidget*>(QString::number(control)))
        w->setEnabled(enabled);
}

MsgAnswer CopyDialogView::showMessage(const MessageBoxRequest& request) {
    return boxes_.show(request);
}

void CopyDialogView::endDialog() {
    // Set before done(), because an engine may end the dialog before exec() runs; done() then has
    // no loop to leave, and run() relies on the flag.
    ended_ = true;
    done(QDialog::Accepted);
}

void CopyDialogView::run() {
    if (ended_)
        return;
    settleDialog(*this);
    exec();
}

void CopyDialogView::closeEvent(QCloseEvent* event) {
    // The engine ends the dialog itself when its stop routine allows it.
    event->ignore();
    // A click has no effect after the end or while no handler is set.
    if (!ended_ && onClose_)
        onClose_();
}

void CopyDialogView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        // Accepting stops the key here; QDialog would press a default button on Return and reject
        // on Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QLineEdit* CopyDialogView::readOnlyEdit(int id) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    // Selectable with the mouse, but never where the focus lands when START is disabled.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setMinimumWidth(360);
    return edit;
}

QPlainTextEdit* CopyDialogView::readOnlyMultiLine(int id) {
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each line of text stays one row, and longer ones scroll sideways.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setMinimumWidth(360);
    // Four text rows plus 12 pixels: a line spacing of 15 gives 4 * 15 + 12 = 72.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 12);
    return edit;
}

QPushButton* CopyDialogView::button(int id, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::number(id));
    // Push buttons inside a dialog are auto-default unless told otherwise, which would let Return
    // press them.
    b->setAutoDefault(false);
    return b;
}

QLabel* CopyDialogView::label(int id, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setTextFormat(Qt::PlainText); // "<Disk Copy ...>" is text, not a tag
    // Id 0 is for labels that are not addressed later, such as the scale's marks; they stay
    // unnamed.
    if (id != 0)
        l->setObjectName(QString::number(id));
    return l;
}

StyledLabel* CopyDialogView::titleLabel(int id, const char* text, int points) {
    auto* l = new StyledLabel(QString::fromLatin1(text), this);
    l->setObjectName(QString::number(id));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->setTextColour(QColor(0, 0, 255), false);
    l->setBold(true, false);
    l->setFont(QStringLiteral("Comic Sans MS"), points, false);
    l->setMinimumHeight(l->fontMetrics().height() + 8);
    return l;
}

StyledLabel* CopyDialogView::noteLabel(int id, const char* text) {
    auto* l = new StyledLabel(QString::fromLatin1(text), this);
    l->setObjectName(QString::number(id));
    l->setTextColour(QColor(221, 53, 49), false);
    l->setBold(true, false);
    l->setFont(QStringLiteral("Comic Sans MS"), 8, false);
    l->setWordWrap(true);
    return l;
}

QPushButton* CopyDialogView::addStartButton(QBoxLayout* layout, int id) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* start = button(id, "START");
    row->addWidget(start);
    row->addStretch(1);
    layout->addLayout(row);
    // Focus requested before the window is shown takes effect when it becomes active.
    start->setFocus();
    return start;
}

void CopyDialogView::addProgress(QBoxLayout* layout, int barId, int labelId,
                                 const char* labelText) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QString::number(barId));
    bar->setRange(0, kProgressRange);
    bar->setValue(0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* scale = new QHBoxLayout;
    const char* marks[] = {"0%", "25%", "50%", "75%", "100%"};
    for (int k = 0; k < 5; ++k) {
        // Five marks with four equal stretches between them: "0%" sits at the left end, "100%" at
        // the right.
        if (k > 0)
            scale->addStretch(1);
        scale->addWidget(label(0, marks[k]));
    }
    layout->addLayout(scale);
    QLabel* worker = label(labelId, labelText);
    // Measured from a long sample text, so the label need not widen as the worker's messages
    // change.
    worker->setMinimumWidth(worker->fontMetrics().horizontalAdvance(
        QStringLiteral("Copy data from Port 4-Subport 4 to Port 4-Subport4 : Copy Remaining "
                       "Capacity = 9999.99 GB")));
    layout->addWidget(worker);
}

} // namespace kov
