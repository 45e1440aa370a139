/*
 * Shows the out-of-step sets in a combo box with the chosen set's members below, and leaves each
 * decision to a NonSyncRaidSet. run() opens the logic, then enters the modal loop; the first
 * paint, a change of row, focus on the list and the three buttons each call into it. It answers
 * through the view methods, which fill the list, set the text or start a ResyncDialog on top. The
 * filling_ flag separates changes made while filling the list from other changes of row.
 */
#include "swapwatch/qt/SetDialog.h"

#include "platform/qt/QtWindowFrame.h"
#include "swapwatch/qt/ResyncDialog.h"
#include "widgets/Fonts.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace kov::swapwatch {

namespace {

QPushButton* button(QWidget* parent, const char* text, int id) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The logic is built in the initialiser list, while sets_ and members_ are still null, so its
// constructor must not call the view; such calls can start with open().
SetDialog::SetDialog(MonitorContext& context, MonitorWindowPort& window, QWidget* parent,
                     MessageBox& boxes)
    : QDialog(parent), context_(context), window_(window), boxes_(boxes),
      logic_(std::make_unique<NonSyncRaidSet>(context, *this, window)) {
    setObjectName(QString::number(nonsyncset::kDialog));
    setWindowTitle("NonSync Raid Sets");
    setFont(dialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    fitTitle(*this);

    sets_ = new QComboBox(this);
    sets_->setObjectName(QString::number(nonsyncset::kSetList));
    sets_->setMinimumWidth(160);
    sets_->installEventFilter(this);
    connect(sets_, &QComboBox::currentIndexChanged, this, [this](int row) {
        // Qt also emits this signal when clear() drops the row to -1 and when the first item added
        // to an empty list makes row 0 current; filling_ holds both back.
        if (!filling_)
            logic_->selectionChanged(row);
    });
    members_ = new QLabel(this);
    members_->setObjectName(QString::number(nonsyncset::kMembers));
    members_->setFrameShape(QFrame::Panel);
    members_->setFrameShadow(QFrame::Sunken);
    // Room for both pairs of a RAID 0+1.
    members_->setMinimumHeight(members_->fontMetrics().lineSpacing() * 4 + 8);
    members_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    members_->setWordWrap(true);

    auto* sync = button(this, "Sync", nonsyncset::kSync);
    sync->setDefault(true);
    auto* remove = button(this, "Delete", nonsyncset::kDelete);
    auto* clear = button(this, "Clear", nonsyncset::kClear);
    connect(sync, &QPushButton::clicked, this, [this] { logic_->Sync(); });
    connect(remove, &QPushButton::clicked, this, [this] { logic_->Delete(); });
    connect(clear, &QPushButton::clicked, this, [this] { logic_->Clear(); });

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 14, 14, 12);
    grid->addWidget(new QLabel("Select one RaidSet you want to treat in this time ! ", this), 0, 0,
                    1, 3);
    grid->addWidget(new QLabel("RaidSetName : ", this), 1, 0);
    grid->addWidget(sets_, 1, 1, 1, 2);
    grid->addWidget(new QLabel("< NonSync Disk members >", this), 2, 0, 1, 3);
    grid->addWidget(members_, 3, 0, 1, 3);
    grid->addWidget(sync, 4, 0);
    grid->addWidget(remove, 4, 1);
    grid->addWidget(clear, 4, 2);
}

SetDialog::~SetDialog() = default;

void SetDialog::run() {
    logic_->open();
    exec();
}

// The members field is the one text the logic can set here; other ids are ignored.
void SetDialog::setText(int control, const std::string& text) {
    if (control == nonsyncset::kMembers)
        members_->setText(QString::fromStdString(text));
}

void SetDialog::enableButton(int control, bool enabled) {
    if (auto* w = findChild<QWidget*>(QString::number(control)))
        w->setEnabled(enabled);
}

MsgAnswer SetDialog::showMessage(const MessageBoxRequest& request) {
    return boxes_.show(request);
}

// Deferred to the event loop, so the logic's method finishes first, and a request made during
// open() still ends the dialog once exec() runs.
void SetDialog::endDialog() {
    QTimer::singleShot(0, this, [this] { done(0); });
}

void SetDialog::clearRows() {
    filling_ = true;
    sets_->clear();
    filling_ = false;
}

void SetDialog::addRow(const std::string& text) {
    filling_ = true;
    sets_->addItem(QString::fromStdString(text));
    filling_ = false;
}

// Not guarded by filling_, so a real change reaches selectionChanged. With three rows just added,
// row 0 is already current: selectRow(0) emits nothing, selectRow(2) reports 2.
void SetDialog::selectRow(int row) {
    sets_->setCurrentIndex(row);
}

// Returns after the nested modal dialog has ended and been destroyed, which also closes its logic,
// so the caller can count on the rebuild dialog being gone.
void SetDialog::runResync(int set) {
    ResyncDialog dialog(context_, set, this, boxes_);
    dialog.run();
}

void SetDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (painted_)
        return;
    // Set before posting, so later repaints don't start it again. The timer lets painting finish
    // first; a message box opened inside a paint event would run its loop there.
    painted_ = true;
    QTimer::singleShot(0, this, [this] { logic_->firstPaint(); });
}

// Runs before the combo box handles the event, which is then passed on. Focus also returns when
// the window is reactivated, so listFocused can be called many times in one run.
bool SetDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sets_ && event->type() == QEvent::FocusIn)
        logic_->listFocused();
    return QDialog::eventFilter(watched, event);
}

} // namespace kov::swapwatch
