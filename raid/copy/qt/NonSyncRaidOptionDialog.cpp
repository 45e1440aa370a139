/*
 * Builds the option dialog and relays between its widgets and a NonSyncOption object, which hears
 * clicks, combo choices and combo focus and answers through the view methods here. The constructor
 * finishes the widgets and connections before it calls initialise(), so that calls back into the
 * view find their controls. Two flags are shared: filling_ mutes the combo while code fills it,
 * and ended_ records an end that may come before the modal loop starts. runDialog() runs that loop
 * and then destroy().
 */
#include "raid/copy/qt/NonSyncRaidOptionDialog.h"

#include "platform/qt/QtWindowFrame.h"
#include "raid/copy/qt/SynchronizeDialog.h"
#include "widgets/Fonts.h"
#include "widgets/StyledLabel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kov {

using namespace nonsync_ctl;

NonSyncRaidOptionDialog::NonSyncRaidOptionDialog(const CopyDialogEnv& env, int controller,
                                                 const NonSyncArrays& found)
    : QDialog(env.parent), env_(env) {
    setWindowTitle(QString::fromLatin1(text::kOptionCaption));
    setModal(true);
    setFont(dialogFont());
    setDialogFrame(*this);
    // The base class has already taken the caller's parent; this changes the dialog's own copy of
    // the environment, not the caller's.
    env_.parent = this; // the Synchronize dialog's owner

    auto* layout = new QVBoxLayout(this);
    auto* title = new StyledLabel(QString::fromLatin1(text::kOptionTitle), this);
    title->setObjectName(QString::number(kTitle));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    title->setTextColour(QColor(0, 0, 255), false);
    title->setBold(true, false);
    title->setFont(QStringLiteral("Comic Sans MS"), 13, false);
    title->setMinimumHeight(title->fontMetrics().height() + 8);
    layout->addWidget(title);

    auto* arrayRow = new QHBoxLayout;
    arrayRow->addWidget(new QLabel(QStringLiteral("Non - Sync Raid Array :"), this));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QString::number(kCombo));
    combo_->setMinimumWidth(200);
    arrayRow->addWidget(combo_, 1);
    layout->addLayout(arrayRow);

    auto* membersBox = new QGroupBox(QStringLiteral("[ Non-Sync Raid Array Disk members ]"), this);
    auto* members = new QPlainTextEdit(membersBox);
    members->setObjectName(QString::number(kMembers));
    members->setReadOnly(true);
    members->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    members->setFixedHeight(members->fontMetrics().lineSpacing() * 4 + 12);
    (new QVBoxLayout(membersBox))->addWidget(members);
    layout->addWidget(membersBox);

    auto* optionsBox =
        new QGroupBox(QStringLiteral("[ Modifying options for non-sync raid array ]"), this);
    auto* options = new QVBoxLayout(optionsBox);
    // Two numberings meet here: these control ids become object names, while the position k
    // becomes the button group's id. A click on "Degrade non-sync raid array" therefore reaches
    // chooseOption() as 1. Both arrays have to keep the same order.
    const int ids[3] = {kSynchronize, kDegrade, kClear};
    const char* texts[3] = {"Synchronize non-sync raid array", "Degrade non-sync raid array",
                            "Clear synchronizing warning"};
    auto* group = new QButtonGroup(this);
    for (int k = 0; k < 3; ++k) {
        radios_[k] = new QRadioButton(QString::fromLatin1(texts[k]), optionsBox);
        radios_[k]->setObjectName(QString::number(ids[k]));
        group->addButton(radios_[k], k);
        options->addWidget(radios_[k]);
    }
    auto* statement = new StyledLabel(QString::fromLatin1("Radio statement"), optionsBox);
    statement->setObjectName(QString::number(kStatement));
    statement->setTextColour(QColor(221, 53, 49), false);
    statement->setBold(true, false);
    statement->setFont(QStringLiteral("Comic Sans MS"), 8, false);
    statement->setWordWrap(true);
    // Reserves six rows, so statements up to that length need no taller label: a line spacing of
    // 14 gives 6 * 14 + 6 = 90 pixels.
    statement->setMinimumHeight(statement->fontMetrics().lineSpacing() * 6 + 6);
    statement->setMinimumWidth(420);
    options->addWidget(statement);
    layout->addWidget(optionsBox);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QString::number(kOk));
    ok->setAutoDefault(false);
    row->addWidget(ok);
    row->addStretch(1);
    layout->addLayout(row);
    ok->setFocus();

    // Comes after the widgets, because the logic receives this dialog as its view, and before the
    // connections, whose handlers use logic_.
    logic_ = std::make_unique<NonSyncOption>(env.inventory, *this, env.makeTimers,
                                             env.refreshAfterChange, controller, found);
    connect(group, &QButtonGroup::idClicked, this, [this](int k) { logic_->chooseOption(k); });
    connect(ok, &QPushButton::clicked, this, [this] { logic_->ok(); });
    // Unlike idClicked, this signal also fires when code changes the index, so filling_ has to
    // separate the operator's choice from a refill.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_)
            logic_->comboSelected(index);
    });
    combo_->installEventFilter(this);
    // Has to stay last: the logic may fill the combo, set texts or end the dialog from here.
    logic_->initialise();
}

NonSyncRaidOptionDialog::~NonSyncRaidOptionDialog() {
    // After runDialog() this is the second call, so destroy() has to bear being repeated.
    if (logic_)
        logic_->destroy();
}

void NonSyncRaidOptionDialog::runDialog() {
    // initialise() may already have ended the dialog inside the constructor; exec() would then
    // open a window whose logic has finished.
    if (!ended_) {
        settleDialog(*this);
        exec();
    }
    logic_->destroy();
}

void NonSyncRaidOptionDialog::fillCombo(const std::vector<ListItem>& items) {
    // Without the flag, refilling a list would send the logic index -1 from clear() and then 0
    // from the first addItem(). The logic gets no comboSelected() for the first item selected here
    // and has to account for it itself.
    filling_ = true;
    combo_->clear();
    for (const ListItem& item : items)
        combo_->addItem(QString::fromStdString(item.text), item.disk);
    // An empty list leaves the combo at index -1.
    if (!items.empty())
        combo_->setCurrentIndex(0);
    filling_ = false;
}

void NonSyncRaidOptionDialog::setText(int control, const std::string& text) {
    QWidget* w = findChild<QWidget*>(QString::number(control));
    const QString t =
        QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Plain text edits and labels take text here; for a radio button, the combo or an unknown id
    // the call does nothing.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        edit->setPlainText(t);
    else if (auto* lab = qobject_cast<QLabel*>(w))
        lab->setText(t);
}

void NonSyncRaidOptionDialog::clearRadios() {
    // Exclusive groups refuse to uncheck their checked button directly.
    auto* group = radios_[0]->group();
    group->setExclusive(false);
    for (QRadioButton* r : radios_)
        r->setChecked(false);
    // Restored once all three are off, so the next click again selects a single option.
    // setChecked() raises no idClicked, so clearing does not call chooseOption().
    group->setExclusive(true);
}

MsgAnswer NonSyncRaidOptionDialog::showMessage(const MessageBoxRequest& request) {
    return env_.inventory.services().messageBox.show(request);
}

// Blocks in a nested modal loop with this dialog as owner; true means that the array's non-sync
// mark is to be cleared.
bool NonSyncRaidOptionDialog::runSynchronize(int array, const SyncPairs& pairs) {
    SynchronizeDialog dialog(env_, array, pairs);
    return dialog.runDialog();
}

void NonSyncRaidOptionDialog::endDialog() {
    ended_ = true;
    // Every end uses Accepted, including the title-bar close through reject(); runDialog() does
    // not look at the code.
    done(QDialog::Accepted);
}

bool NonSyncRaidOptionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == combo_ && event->type() == QEvent::FocusIn && logic_)
        logic_->comboFocus();
    // The logic is told first, and the event then goes on, so the combo still takes the focus.
    return QDialog::eventFilter(watched, event);
}

void NonSyncRaidOptionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        // Keeps Return from pressing a button and Escape from reaching reject(), which would end
        // the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NonSyncRaidOptionDialog::reject() {
    // The title-bar close ends the dialog; Escape never reaches here.
    endDialog();
}

void QtNonSyncOptionPort::ShowNonSyncOption(int controller, const NonSyncArrays& found) {
    // Lives on the stack for one modal run, so the caller waits until the operator is done.
    NonSyncRaidOptionDialog dialog(env_, controller, found);
    dialog.runDialog();
}

} // namespace kov
