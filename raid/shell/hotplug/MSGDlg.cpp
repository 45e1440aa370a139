/*
 * Builds the hot-plug message window and shows the texts that fill() receives. OK and the
 * title-bar close both just hide it, because its lifetime belongs to HotPlugNotices, which
 * destroys it when it makes the next one or on exit.
 */
#include "raid/shell/hotplug/MSGDlg.h"

#include "platform/qt/QtWindowFrame.h"
#include "widgets/Fonts.h"
#include "widgets/StyledLabel.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kov {

using namespace msgdlg_ctl;

MSGDlg::MSGDlg() : QDialog(nullptr) {
    setWindowTitle(QString::fromLatin1(text::kMsgDlgCaption));
    setFont(dialogFont());
    setDialogFrame(*this);
    // HotPlugNotices holds the dialog in a unique_ptr, so Qt must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    title_ = new StyledLabel(QString::fromLatin1(text::kMsgDlgResourceText), this);
    title_->setObjectName(QString::number(kTitle));
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title_->setTextColour(QColor(0, 0, 255), false);
    title_->setBold(true, false);
    title_->setFont(QStringLiteral("Comic Sans MS"), 12, false);
    title_->setMinimumHeight(title_->fontMetrics().height() + 10);
    layout->addWidget(title_);
    auto* box = new QGroupBox(QStringLiteral("[ NOTE ]"), this);
    note_ = new QLabel(QString::fromLatin1(text::kMsgDlgResourceText), box);
    note_->setObjectName(QString::number(kNote));
    // The note can contain a model name read from a disk; plain text keeps its characters from
    // being taken as markup.
    note_->setTextFormat(Qt::PlainText);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setMinimumSize(440, note_->fontMetrics().lineSpacing() * 5);
    (new QVBoxLayout(box))->addWidget(note_);
    layout->addWidget(box);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kOk));
    ok->setDefault(true);
    row->addWidget(ok);
    row->addStretch(1);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
}

void MSGDlg::fill(const DiskEventDialogText& text) {
    title_->setText(QString::fromStdString(text.title));
    // An unset note leaves the label as it was, here the resource text from the constructor.
    if (text.note)
        note_->setText(QString::fromStdString(*text.note)
                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

QString MSGDlg::titleText() const {
    return title_->text();
}

QString MSGDlg::noteText() const {
    return note_->text();
}

void MSGDlg::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps Qt from closing the window; hiding it is all that happens.
    event->ignore();
    hide();
}

void MSGDlg::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the dialog stop here, so QDialog neither clicks the default button on Return
    // nor rejects on Escape.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kov
