/*
 * Builds the controls of the mirror rebuild dialog and passes calls both ways between them and a
 * MirrorRebuild. Clicks go down to the logic; texts, the bar position, button states and message
 * boxes come back through the DialogView methods, which find most controls by their id kept as
 * object name. run() opens the logic before the modal loop starts. Each way out passes through
 * done() or the destructor, and both close the logic while the widgets still exist.
 */
#include "swapwatch/qt/ResyncDialog.h"

#include "platform/qt/QtWindowFrame.h"
#include "widgets/Fonts.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kov::swapwatch {

namespace {

// The id becomes the object name, the key by which setText finds this label later, even inside the
// group box, as findChild searches nested children too.
QLabel* field(QWidget* parent, int id) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::number(id));
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(260);
    return label;
}

QPushButton* button(QWidget* parent, const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::number(id));
    // Qt makes push buttons in a dialog auto-default, so a focused one would take Enter; switched
    // off, Enter stays with the default button, OK.
    b->setAutoDefault(false);
    return b;
}

} // namespace

ResyncDialog::ResyncDialog(MonitorContext& context, int selectedSet, QWidget* parent,
                           MessageBox& boxes, MirrorRebuild::JobFactory makeJob)
    : QDialog(parent), boxes_(boxes) {
    setObjectName(QString::number(resync::kDialog));
    setWindowTitle("Non-Synchronized 'Mirror(RAID 1)' / 'RAID 0+1' Rebuild ");
    setFont(dialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    fitTitle(*this);

    auto* group =
        new QGroupBox("Non-Synchronized 'Mirror( RAID 1)' / 'RAID 0+1'  disk members", this);
    auto* pairs = new QGridLayout(group);
    pairs->setColumnStretch(1, 1); // the fields take the width the caption gives the dialog
    const struct {
        const char* text;
        int id;
    } fields[] = {{"Source 1 :", resync::kSource1},
                  {"Target 1 :", resync::kTarget1},
                  {"Source 2 :", resync::kSource2},
                  {"Target 2 :", resync::kTarget2}};
    int row = 0;
    for (const auto& f : fields) {
        pairs->addWidget(new QLabel(f.text, group), row, 0);
        pairs->addWidget(field(group, f.id), row, 1);
        ++row;
    }

    auto* exchange = new QHBoxLayout;
    exchange->addWidget(new QLabel("Exchange Source Disk and Target Disk : ", this));
    auto* combination1 = button(this, "Combination 1", resync::kCombination1);
    auto* combination2 = button(this, "Combination 2", resync::kCombination2);
    exchange->addWidget(combination1);
    exchange->addWidget(combination2);

    auto* text = field(this, resync::kProgressText);
    text->setText("< Disk Copy Remaining Sectors>");
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(resync::kProgressBar));
    progress_->setRange(0, resync::kProgressRange);
    progress_->setTextVisible(false);
    auto* marks = new QHBoxLayout;
    for (const char* mark : {"0%", "25%", "50%", "75%", "100%"}) {
        marks->addWidget(new QLabel(mark, this));
        // Four stretches between five marks put 0% at the left end and 100% at the right. The
        // string_view makes this a comparison of characters, not of pointers.
        if (std::string_view(mark) != "100%")
            marks->addStretch(1);
    }
    auto* ok = button(this, "OK", resync::kOk);
    ok->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->addWidget(group);
    layout->addLayout(exchange);
    layout->addWidget(text);
    layout->addWidget(progress_);
    layout->addLayout(marks);
    layout->addWidget(ok, 0, Qt::AlignRight);

    // Made after the controls, since the logic gets this dialog as its view and setProgress uses
    // progress_ unchecked.
    logic_ = std::make_unique<MirrorRebuild>(context, *this, selectedSet, std::move(makeJob));
    connect(combination1, &QPushButton::clicked, this, [this] { logic_->Combination(1); });
    connect(combination2, &QPushButton::clicked, this, [this] { logic_->Combination(2); });
    connect(ok, &QPushButton::clicked, this, [this] { logic_->start(); });
}

// Covers a dialog destroyed without done(), such as one never run. After a normal end this is the
// second close(), so close() has to bear being repeated.
ResyncDialog::~ResyncDialog() {
    logic_->close();
}

void ResyncDialog::run() {
    logic_->open();
    exec();
}

// An id that belongs to no label is ignored.
void ResyncDialog::setText(int control, const std::string& text) {
    if (auto* label = findChild<QLabel*>(QString::number(control)))
        label->setText(QString::fromStdString(text));
}

void ResyncDialog::setProgress(int, int position) {
    progress_->setValue(position);
}

void ResyncDialog::enableButton(int control, bool enabled) {
    if (auto* w = findChild<QWidget*>(QString::number(control)))
        w->setEnabled(enabled);
}

MsgAnswer ResyncDialog::showMessage(const MessageBoxRequest& request) {
    return boxes_.show(request);
}

// Posted, not called, so the logic's own call returns before the dialog ends. A request made
// during open() waits for the loop in exec() and ends the dialog there; the timer dies with the
// dialog.
void ResyncDialog::endDialog() {
    QTimer::singleShot(0, this, [this] { done(0); });
}

// The close box and Escape arrive here too, through reject(). ending_ is set before close(), so a
// second call, even one made from within close(), returns at once; it is never reset, so one
// object serves a single run.
void ResyncDialog::done(int result) {
    if (ending_)
        return;
    ending_ = true;
    logic_->close();
    QDialog::done(result);
}

} // namespace kov::swapwatch
