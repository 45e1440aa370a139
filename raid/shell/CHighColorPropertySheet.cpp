#include "raid/shell/CHighColorPropertySheet.h"

#include "platform/qt/QtWindowFrame.h"
#include "raid/shell/About.h"
#include "raid/shell/ShellTexts.h"
#include "widgets/Fonts.h"
#include "widgets/MenuResources.h"
#include "widgets/Resources.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace kov {

namespace {

// Space between the pages and the (cut-off) button row, and around the sheet.
constexpr int kMargin = 7;
// The callback number the tray is created with; Qt hands the tray its notifications itself.
constexpr unsigned kTrayMessage = 0xC000;

} // namespace

CHighColorPropertySheet::CHighColorPropertySheet(const QString& caption, RaidInventory& inventory,
                                                 Ports ports, int selectPage)
    : QDialog(nullptr), inventory_(inventory), ports_(std::move(ports)), selectPage_(selectPage),
      tabs_(new QTabWidget(this)), ok_(new QPushButton(tr("OK"), this)),
      cancel_(new QPushButton(tr("Cancel"), this)), apply_(new QPushButton(tr("&Apply"), this)) {
    setWindowTitle(caption);
    setFont(dialogFont());
    setWindowIcon(resourceIcon(ResourceSet::Raid, shell::kSheetIcon));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    tabs_->setObjectName(QString::number(sheet_ctl::kTabs));
    ok_->setObjectName(QString::number(sheet_ctl::kOk));
    cancel_->setObjectName(QString::number(sheet_ctl::kCancel));
    apply_->setObjectName(QString::number(sheet_ctl::kApply));
    apply_->setEnabled(false);
    inventory_.mainSheet = this;
}

// Unregisters only itself, leaving a sheet registered later in place.
CHighColorPropertySheet::~CHighColorPropertySheet() {
    if (inventory_.mainSheet == this)
        inventory_.mainSheet = nullptr;
}

About* CHighColorPropertySheet::aboutWindow() const {
    return about_.get();
}

void CHighColorPropertySheet::AddPage(QWidget* page) {
    tabs_->addTab(page, page->windowTitle());
    layOut();
}

void CHighColorPropertySheet::layOut() {
    // Pages with fixed sizes; the buttons of a property sheet below them, right-aligned.
    QSize pages;
    for (int k = 0; k < tabs_->count(); ++k)
        pages = pages.expandedTo(tabs_->widget(k)->minimumSize());
    const int frame = 2 * tabs_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
    tabs_->resize(pages.width() + frame,
                  pages.height() + frame + tabs_->tabBar()->sizeHint().height());
    tabs_->move(kMargin, kMargin);
    const QSize button = ok_->sizeHint().expandedTo(QSize(75, 23));
    const int top = tabs_->geometry().bottom() + 1 + kMargin;
    int right = tabs_->geometry().right() + 1;
    // Places the buttons from right to left. With 75-pixel buttons and a right edge at 500, Apply
    // starts at 425, Cancel at 344 and OK at 263.
    for (QPushButton* b : {apply_, cancel_, ok_}) {
        b->resize(button);
        b->move(right - button.width(), top);
        right -= button.width() + 6;
    }
    resize(tabs_->width() + 2 * kMargin, top + button.height() + kMargin);
}

// Pages must be added before this runs, since the fixed height comes from the OK button's position
// under them and selectPage_ needs its tab. A failed title announcement or listener start is
// reported, and the sheet carries on.
void CHighColorPropertySheet::OnInitDialog() {
    initialised_ = true;
    ownWindow_ = this;
    about_.reset();
    messageDialog_ = nullptr;
    painted_ = false;
    title_ = ports_.titles.announce(windowTitle().toStdString());
    if (!title_)
        std::fprintf(stderr, "Raid: cannot announce the window title; a second Raid will not "
                             "see this one\n");

    if (!ports_.listener.StartDiskEventListener())
        ports_.messageBox.show(
            {shell::kListenerFailed, kProgramCaption, MsgButtons::Ok, MsgIcon::None, nullptr});

    // Cut off the button row: the sheet ends where the OK button begins (the window frame lies
    // outside this height, unlike the frame of the platform the sheet comes from).
    setFixedSize(width(), ok_->geometry().top());

    trayMessage_ = kTrayMessage;
    tray_.reset();
    inTray_ = false;
    setWindowIcon(resourceIcon(ResourceSet::Raid, shell::kSheetIcon));
    tabs_->setCurrentIndex(selectPage_);
}

void CHighColorPropertySheet::start() {
    if (!initialised_)
        OnInitDialog();
    show();
}

void CHighColorPropertySheet::DoModal() {
    start();
    // The sheet may already have ended while start ran, for instance during its message box; a
    // loop entered now would have nothing left to quit it.
    if (ended_)
        return;
    QEventLoop loop;
    modalLoop_ = &loop;
    loop.exec();
    modalLoop_ = nullptr;
}

void CHighColorPropertySheet::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (painted_)
        return;
    // Set before the check is scheduled, so further paints do not schedule it again.
    painted_ = true;
    // Not from inside the paint: the check may open a modal dialog.
    QTimer::singleShot(0, this, [this] { OnFirstPaint(); });
}

// A true result keeps the sheet on screen; false sends it to the tray.
void CHighColorPropertySheet::OnFirstPaint() {
    if (!runNonSyncCheck(0))
        OnSysClose(true);
}

bool CHighColorPropertySheet::runNonSyncCheck(int controller) {
    if (controller < 0 || controller >= inventory_.controllerCount)
        return false;
    return kov::CheckNonSync(inventory_, controller, nonSyncArrays_, ports_.nonSync);
}

// Drops the result, so a check asked for by another page does not move the sheet to the tray.
void CHighColorPropertySheet::CheckNonSync(int controller) {
    runNonSyncCheck(controller);
}

// After UpdateTrayIcon, a null tray_ means that no icon could be created. The sheet then stays
// visible at the first paint, while a user's close becomes the exit command.
void CHighColorPropertySheet::OnSysClose(bool fromFirstPaint) {
    inTray_ = true;
    UpdateTrayIcon();
    if (tray_) {
        hide();
        return;
    }
    // No notification area: hiding would leave the program unreachable.
    inTray_ = false;
    if (!fromFirstPaint)
        OnCommand(shell::kCmdExit);
}

void CHighColorPropertySheet::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    event->ignore();
    OnSysClose(false);
}

void CHighColorPropertySheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only leaving the minimized state counts; minimizing or maximizing a normal window does not
    // touch the tray.
    if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized)) {
        inTray_ = false; // restored
        UpdateTrayIcon();
    }
}

void CHighColorPropertySheet::UpdateTrayIcon() {
    if (inTray_ && !tray_) {
        tray_ = std::make_unique<CSystemTray>(ports_.trayAvailable);
        tray_->setTargetWnd(this, [this](int command) { OnCommand(command); });
        // A failed create drops the object again, so a non-null tray_ means the icon exists.
        if (!tray_->create(nullptr, trayMessage_, QString::fromLatin1(shell::kTrayTip),
                           resourceIcon(ResourceSet::Raid, shell::kProgramIcon), kRaidTrayMenu))
            tray_.reset();
    } else if (!inTray_ && tray_) {
        tray_.reset();
    }
}

void CHighColorPropertySheet::OnCommand(int commandId) {
    switch (commandId) {
    case shell::kCmdSataInfo:
        showNormal();
        inTray_ = false;
        UpdateTrayIcon();
        show();
        raise();
        activateWindow();
        return;
    case shell::kCmdAbout:
        about_ = std::make_unique<About>();
        settleDialog(*about_);
        about_->show();
        return;
    case shell::kCmdExit:
        inTray_ = false;
        UpdateTrayIcon();
        about_.reset();
        delete messageDialog_.data();
        ports_.listener.StopDiskEventListener();
        QMetaObject::invokeMethod(
            this,
            [this] {
                exiting_ = true;
                close();
                ended_ = true;
                if (modalLoop_ != nullptr)
                    modalLoop_->quit();
            },
            Qt::QueuedConnection);
        return;
    default:
        return;
    }
}

} // namespace kov
