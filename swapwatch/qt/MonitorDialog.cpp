#include "swapwatch/qt/MonitorDialog.h"

#include "swapwatch/DeviceInfo.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/NonSyncRaidSet.h"
#include "swapwatch/PlugEventHandler.h"
#include "swapwatch/PowerHandling.h"
#include "swapwatch/qt/MonitorAbout.h"
#include "swapwatch/qt/SetDialog.h"
#include "widgets/ColoredList.h"
#include "widgets/DialogUnits.h"
#include "widgets/Fonts.h"
#include "widgets/MenuResources.h"
#include "widgets/Resources.h"
#include "widgets/SplitterBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdio>

namespace kov::swapwatch {

namespace {

constexpr QColor kOddRow{253, 242, 181};
constexpr QColor kEvenRow{217, 244, 250};
constexpr QColor kValueText{0, 0, 227};
constexpr QColor kHeadingText{202, 0, 101};
constexpr QColor kAreaText{0, 0, 181};
constexpr QColor kAreaBackground{200, 230, 207};
constexpr QColor kStatusBackground{247, 249, 200};
constexpr QColor kWarningText{255, 0, 0};

// Index 0 is the adapter picture, 1 the channel picture, and 2 + kind the disk picture, so only
// disk kinds 0 and 1 have one.
constexpr int kTreeImages[] = {143, 167, 150, 149};
constexpr int kRowImages[] = {157, 168, 169, 170};
// Under this role each tree item stores its encoded adapter, channel and position, which
// onTreeSelection() decodes.
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kDialogWidth = 451; // dialog units: the list's right edge
constexpr int kDialogHeight = 238;

QIcon picture(int number) {
    return QIcon(resourcePixmap(ResourceSet::Swapwatch, number, QSize(16, 16)));
}

// Status pane 0: the interval warning drawn by the program over the pane.
class WarningPane final : public QWidget {
public:
    explicit WarningPane(QWidget* parent) : QWidget(parent) { setObjectName("pane0"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(kWarningText);
        const QFontMetrics m(font());
        // drawText() places the baseline, so adding the ascent puts the top of the text one pixel
        // below the pane's edge.
        p.drawText(30, 1 + m.ascent(), QString::fromLatin1(kIntervalWarning));
    }
    // The zero width leaves the pane's width to the minimum and the stretch factor that
    // buildControls() gives it.
    QSize sizeHint() const override { return {0, QFontMetrics(font()).height() + 2}; }
};

} // namespace

unsigned MonitorDialog::trayMessage() {
    // The registered message's number, one per process: the tray reports through
    // QSystemTrayIcon, so the number only has to be stable and outside the fixed ones.
    static const unsigned id = static_cast<unsigned>(QEvent::registerEventType());
    return id;
}

MonitorDialog::MonitorDialog(MonitorPorts ports) : ports_(std::move(ports)) {
    setObjectName(QString::number(monitor::kDialog));
    setWindowTitle(QString::fromLatin1(kMonitorTitle));
    setWindowIcon(resourceIcon(ResourceSet::Swapwatch, 128));
    setFont(dialogFont());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    context_ = std::make_unique<MonitorContext>(
        MonitorContext{ports_.inventory, ports_.registry, ports_.clock, ports_.power, ports_.window,
                       ports_.makeTimers, flags_.syncPromptAllowed, flags_.nonSyncDialogOpen});
    buildControls();
}

MonitorDialog::~MonitorDialog() {
    // Power broadcasts are cut off first, since a resume would use watchers_. The watcher threads
    // are then joined while the window their handler calls still exists.
    powerSubscription_.reset();
    watchers_.reset();
    tray_.reset();
}

void MonitorDialog::buildControls() {
    const DialogUnits du(font());
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QString::number(monitor::kTree));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIconSize(QSize(16, 16));
    // A right click on the tree does nothing: no menu, no selection.
    tree_->viewport()->installEventFilter(this);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { onTreeSelection(); });

    list_ = new ColoredList(this);
    list_->setObjectName(QString::number(monitor::kList));
    list_->setGeometry(du.rect(136, 0, 315, 172));
    list_->setIconSize(QSize(16, 16));
    buildList();
    // The list shows its fourteen rows whole: where the dialog font is small beside the rows'
    // 16-pixel images, the rows need more than the list's dialog units, and everything below
    // the list moves down by the difference.
    const int grow = std::max(0, listHeightForAllRows() - list_->height());
    list_->resize(list_->width(), list_->height() + grow);
    const auto taller = [grow](QRect r) {
        r.setHeight(r.height() + grow);
        return r;
    };
    const auto below = [grow](const QRect& r) {
        return r.translated(0, grow);
    };
    tree_->setGeometry(taller(du.rect(0, 1, 131, 237)));

    message_ = new QLabel(this);
    message_->setObjectName(QString::number(monitor::kMessage));
    message_->setGeometry(below(du.rect(147, 180, 223, 54)));
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette area = message_->palette();
    area.setColor(QPalette::WindowText, kAreaText);
    message_->setPalette(area);

    picture_ = new QLabel(this);
    picture_->setObjectName(QString::number(monitor::kPicture));
    picture_->setGeometry(below(du.rect(396, 177, 55, 60)));
    picture_->setAlignment(Qt::AlignCenter);
    fitPicture();

    verticalBar_ = new SplitterBar(taller(du.rect(132, 1, 4, 237)), this, monitor::kVerticalBar);
    horizontalBar_ =
        new SplitterBar(below(du.rect(136, 171, 315, 6)), this, monitor::kHorizontalBar);
    for (SplitterBar* bar : {verticalBar_, horizontalBar_}) {
        bar->setRange(50, 50);
        bar->onMoved([this](int id, int delta) { onBarMoved(id, delta); });
    }

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QString::number(monitor::kStatusBar));
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setAutoFillBackground(true);
    QPalette bar = statusBar_->palette();
    bar.setColor(QPalette::Window, kStatusBackground);
    statusBar_->setPalette(bar);
    auto* warning = new WarningPane(statusBar_);
    auto* version = new QLabel(QString::fromLatin1(kVersionText), statusBar_);
    version->setObjectName("pane1");
    statusBar_->addWidget(warning, 1);
    statusBar_->addWidget(version, 0);

    const int clientWidth = du.x(kDialogWidth) + 1;
    const int clientHeight = du.y(kDialogHeight) + 2 + grow;
    const int barHeight = statusBar_->sizeHint().height();
    statusBar_->setGeometry(0, clientHeight, clientWidth, barHeight);
    // Pane 0 is the client width less 100 pixels; pane 1 takes the rest.
    warning->setMinimumWidth(clientWidth - 100);
    version->setMinimumWidth(90);
    setFixedSize(clientWidth, clientHeight + barHeight);
}

void MonitorDialog::buildList() {
    list_->setUniformRowHeights(true);
    list_->insertColumn(0, "Items", 200);
    list_->insertColumn(1, "Controller and Device Information Description", 500);
    for (int r = 0; r < kInfoRows; ++r) {
        const InfoRow& row = kInfoRowLayout[r];
        list_->insertRow(r, QString::fromLatin1(row.caption), picture(kRowImages[row.image]));
        if (row.kind == InfoRowKind::Heading) {
            list_->setCellTextColor(r, 0, kHeadingText);
            list_->setCellFlags(r, 0, ColoredList::kUseText);
            continue;
        }
        list_->setRowBackground(r, row.kind == InfoRowKind::Odd ? kOddRow : kEvenRow);
        list_->setRowFlags(r, ColoredList::kUseBackground);
        list_->setCellTextColor(r, 0, Qt::black);
        list_->setCellFlags(r, 0, ColoredList::kUseText);
        list_->setCellTextColor(r, 1, kValueText);
        list_->setCellFlags(r, 1, ColoredList::kUseText);
        list_->setText(r, 1, "_");
    }
    // The captions are never cut (a larger dialog font needs more than 200 pixels), and the
    // values take the rest of the width, whatever it is: a value column wider than the list
    // would be scrolled to by a click, taking the captions out of view.
    list_->resizeColumnToContents(0);
    list_->setColumnWidth(0, std::max(200, list_->columnWidth(0)));
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
}

int MonitorDialog::listHeightForAllRows() const {
    int rows = 0;
    for (int r = 0; r < kInfoRows; ++r)
        rows += list_->sizeHintForRow(r);
    return list_->header()->sizeHint().height() + rows + 2 * list_->frameWidth();
}

void MonitorDialog::fitPicture() {
    // Drawn afresh at the size of its place, which a splitter bar changes.
    const int side = std::min(picture_->width(), picture_->height()) - 8;
    if (side > 0)
        picture_->setPixmap(resourcePixmap(ResourceSet::Swapwatch, 178, QSize(side, side)));
}

bool MonitorDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree_->viewport())
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
        return false;
    }
}

void MonitorDialog::startUp() {
    title_ = ports_.titles.announce(kMonitorTitle);
    if (!title_)
        std::fprintf(stderr, "swapwatch: cannot announce the window title; a second swapwatch "
                             "will not see this one\n");
    StartMonitorWindow(ports_.inventory, ports_.registry, ports_.titles, ports_.boxes, flags_);
    BuildDeviceTree();
    if (ports_.inventory.adapterCount() > 0) {
        ShowDeviceInfo(0, -1, -1);
        ShowIllustration();
    }
    flags_.nonSyncDialogOpen = 0;
    watchers_ = std::make_unique<WatcherControl>(
        ports_.eventLog, ports_.clock, ports_.window, ports_.boxes, [this](const PlugEvent& event) {
            HandlePlugEvent(event, ports_.inventory, *this, ports_.boxes);
        });
    watchers_->start();
    powerListener_ = std::make_unique<MonitorPowerListener>(
        ports_.window,
        [this](std::uint32_t code) { OnPowerBroadcast(code, ports_.inventory, *this, *watchers_); },
        [this] { exitProgram(); });
    powerSubscription_ = ports_.power.listen(*powerListener_);
    // To the notification area as soon as the loop runs; the window is not shown before.
    QTimer::singleShot(0, this, [this] { presentAtStart(); });
}

void MonitorDialog::presentAtStart() {
    trayMode_ = 1;
    updateTrayIcon();
    if (trayMode_ == 0) {
        show(); // no notification area: on screen, and its first paint follows
        return;
    }
    if (MinimiseHides(ports_.inventory.nonSync(), flags_.syncPromptAllowed))
        return; // hidden in the tray until asked for: the first paint comes with the first show
    // Minimised on the task bar, but only once the window manager has put it on screen (its
    // first paint): Qt maps every window normal, and a minimise asked for while the window
    // manager still maps it comes back late, reported as the user's restore.
    minimiseAtFirstPaint_ = true;
    show();
}

void MonitorDialog::firstPaint() {
    if (minimiseAtFirstPaint_) {
        minimiseAtFirstPaint_ = false;
        QTimer::singleShot(0, this, [this] { showMinimized(); });
    }
    switch (OnPaint(flags_, ports_.inventory.nonSync())) {
    case FirstPaint::Nothing:
        return;
    case FirstPaint::Prompt:
        // Not from inside a paint: the prompt is modal.
        QTimer::singleShot(0, this, [this] { NonSyncPrompt(); });
        return;
    case FirstPaint::RefreshAll:
        QTimer::singleShot(0, this, [this] {
            for (int a = 0; a < ports_.inventory.adapterCount(); ++a)
                RefreshView(ports_.inventory, *this, a, -1, -1, -1);
        });
        return;
    }
}

void MonitorDialog::ShowIllustration() {
    SetMessageText(kIllustration);
}

void MonitorDialog::SetMessageText(const std::string& text) {
    messageText_ = text;
    message_->setText(QString::fromStdString(text));
}

void MonitorDialog::BuildDeviceTree() {
    // Clearing the tree can change the selection. The flag makes onTreeSelection() ignore that, so
    // a rebuild does not overwrite the list or the message text.
    building_ = true;
    tree_->clear();
    AdapterTable& table = ports_.inventory.table();
    for (int a = 0; a < table.adapterCount; ++a) {
        AdapterRecord& adapter = table.adapters[a];
        auto* adapterItem = new QTreeWidgetItem(tree_, {QString("Adapter %1").arg(a + 1)});
        adapterItem->setIcon(0, picture(kTreeImages[0]));
        adapterItem->setData(0, kTagRole, encodeTag({a, -1, -1}));
        // clear() has deleted the old items, so the pointers kept in the records must be replaced
        // on each rebuild.
        adapter.treeItem = reinterpret_cast<TreeItem>(adapterItem);
        for (int ch = 0; ch < 2; ++ch) {
            auto* channelItem = new QTreeWidgetItem(adapterItem, {QString("Channel %1").arg(ch)});
            channelItem->setIcon(0, picture(kTreeImages[1]));
            channelItem->setData(0, kTagRole, encodeTag({a, ch, -1}));
            for (int d = 0; d < 2; ++d) {
                // This is the numbering that HandlePlugEvent takes apart with a shift and a mask:
                // channel 1, disk 1 gives position 3.
                const int p = ch * 2 + d;
                DeviceRecord& device = adapter.devices[p];
                // Reset before the test below, so a skipped position holds 0 instead of a pointer
                // to a deleted item. selectDevice() relies on that.
                device.treeItem = 0;
                // Kinds above 1 are left out as well, because kTreeImages has no entry for them.
                if (!device.present || device.kind > 1)
                    continue;
                const std::string text = squeezeModel(device);
                auto* item = new QTreeWidgetItem(channelItem, {QString::fromLatin1(text)});
                item->setIcon(0, picture(kTreeImages[2 + device.kind]));
                item->setData(0, kTagRole, encodeTag({a, ch, p}));
                device.treeItem = reinterpret_cast<TreeItem>(item);
                channelItem->setExpanded(true);
            }
        }
        adapterItem->setExpanded(true);
    }
    building_ = false;
}

// Selects a disk's item in the tree, and does nothing for an index out of range or a position
// without an item. A changed selection runs onTreeSelection() at once, which fills the list and
// puts the illustration text in the message area. A caller with a text of its own must therefore
// set it afterwards, as HandlePlugEvent does.
void MonitorDialog::selectDevice(int adapter, int position) {
    if (adapter < 0 || adapter >= ports_.inventory.adapterCount() || position < 0 ||
        position >= kPositions)
        return;
    const TreeItem item = ports_.inventory.adapter(adapter).devices[position].treeItem;
    if (item != 0)
        tree_->setCurrentItem(reinterpret_cast<QTreeWidgetItem*>(item));
}

void MonitorDialog::onTreeSelection() {
    // BuildDeviceTree() is at work and the items are not complete yet.
    if (building_)
        return;
    const auto items = tree_->selectedItems();
    // Losing the selection leaves the list and the message as they are.
    if (items.isEmpty())
        return;
    const TreeTag tag = decodeTag(items.front()->data(0, kTagRole).toUInt());
    ShowDeviceInfo(tag.adapter, tag.channel, tag.position);
    ShowIllustration();
}

void MonitorDialog::ShowDeviceInfo(int adapter, int channel, int position) {
    const auto values = deviceInfoValues(ports_.inventory, adapter, channel, position);
    for (int r = 0; r < kInfoRows; ++r)
        list_->setText(r, 1, QString::fromStdString(values[r]));
}

void MonitorDialog::NonSyncPrompt() {
    // The namespace is spelled out because this method's own name hides the free function.
    swapwatch::NonSyncPrompt(*context_, *this, ports_.boxes, this, [this] { runSetDialog(); });
}

void MonitorDialog::runSetDialog() {
    SetDialog dialog(*context_, *this, this, ports_.boxes);
    dialog.run();
}

void MonitorDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.fillRect(message_->geometry().adjusted(-4, -4, 4, 4), kAreaBackground);
    firstPaint();
}

// Creates or removes the icon to match trayMode_, and does nothing when the two already agree.
// Creation can fail and set trayMode_ back to 0, so callers must read trayMode_ again after this
// call before they hide the window.
void MonitorDialog::updateTrayIcon() {
    if (trayMode_ == 1 && !tray_) {
        auto tray = std::make_unique<CSystemTray>(ports_.trayAvailable);
        tray->setTargetWnd(this, [this](int id) { onCommand(id); });
        if (tray->create(nullptr, trayMessage(), QString::fromLatin1(kMonitorTitle),
                         resourceIcon(ResourceSet::Swapwatch, 128), monitor::kTrayId))
            tray_ = std::move(tray);
        else
            trayMode_ = 0; // no notification area: the window stays on screen
    } else if (trayMode_ == 0 && tray_) {
        tray_.reset();
    }
}

// Sends the window to the notification area if an icon can be had. MinimiseHides() then decides
// between hiding the window and only minimising it. Without an icon the window is not hidden,
// since the user would have no way to bring it back.
void MonitorDialog::minimise() {
    trayMode_ = 1;
    updateTrayIcon();
    const NonSyncTable& nonSync = ports_.inventory.nonSync();
    if (trayMode_ == 1 && MinimiseHides(nonSync, flags_.syncPromptAllowed)) {
        hide();
        return;
    }
    if (trayMode_ == 1 && isVisible())
        showMinimized();
    else if (!isVisible())
        show();
}

void MonitorDialog::RestoreFromTray() {
    trayMode_ = 0;
    updateTrayIcon();
    if (isMinimized()) {
        // A window manager may hand the restore of a window that owns an open dialog to that
        // dialog and leave the window minimised; a window mapped afresh always comes back.
        hide();
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
    // The dialog that holds the user stays above the window it belongs to.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void MonitorDialog::onCommand(int id) {
    switch (id) {
    case monitor::kDeviceInformation:
        RestoreFromTray();
        return;
    case monitor::kAbout:
        // An About box already on screen is recognised by its title, and this command then opens
        // no second one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QString::fromLatin1(kAboutTitle))
                return;
        showAbout();
        return;
    case monitor::kAboutCommand:
        showAbout();
        return;
    case monitor::kExit:
        exitProgram();
        return;
    default:
        return;
    }
}

void MonitorDialog::showAbout() {
    MonitorAbout about(this);
    about.exec();
}

void MonitorDialog::exitProgram() {
    trayMode_ = 0;
    updateTrayIcon();
    // The program is ending: a copy started from now on may open its window, and the watcher
    // is told at once, so that nothing keeps the process after the window.
    title_.reset();
    if (watchers_)
        watchers_->stop();
    exiting_ = true;
    QTimer::singleShot(0, this, [this] { done(0); });
}

void MonitorDialog::onBarMoved(int id, int d) {
    auto moveLeft = [d](QWidget* w) {
        QRect r = w->geometry();
        r.setLeft(r.left() + d);
        w->setGeometry(r);
    };
    auto moveTop = [d](QWidget* w) {
        QRect r = w->geometry();
        r.setTop(r.top() + d);
        w->setGeometry(r);
    };
    if (id == monitor::kVerticalBar) {
        QRect r = tree_->geometry();
        r.setRight(r.right() + d);
        tree_->setGeometry(r);
        for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(message_),
                           static_cast<QWidget*>(picture_), static_cast<QWidget*>(horizontalBar_)})
            moveLeft(w);
        horizontalBar_->setRange(horizontalBar_->centreLine() - horizontalBar_->minPosition(),
                                 horizontalBar_->maxPosition() - horizontalBar_->centreLine());
    } else if (id == monitor::kHorizontalBar) {
        QRect r = list_->geometry();
        r.setBottom(r.bottom() + d);
        list_->setGeometry(r);
        moveTop(message_);
        moveTop(picture_);
    }
    fitPicture();
    update();
}

void MonitorDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    // Only the window system's reports are the user's doing; a state set here is not.
    if (!event->spontaneous())
        return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool wasMinimised = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !wasMinimised && trayMode_ == 0)
        QTimer::singleShot(0, this, [this] { minimise(); });
    else if (!isMinimized() && wasMinimised && trayMode_ == 1) {
        trayMode_ = 0;
        updateTrayIcon();
    }
}

void MonitorDialog::closeEvent(QCloseEvent* event) {
    if (exiting_) {
        event->accept();
        return;
    }
    event->ignore();
    trayMode_ = 1;
    updateTrayIcon();
    if (trayMode_ == 1) {
        hide();
        return;
    }
    // No notification area, so no "&Exit" either: hiding would leave the program out of reach,
    // and the close button ends it.
    exitProgram();
}

void MonitorDialog::keyPressEvent(QKeyEvent* event) {
    // Escape never closes the window; Return presses no default button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // The key ends here because QDialog would reject the dialog on Escape and press a default
        // button on Return.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void MonitorDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The window's own menu: the About entry a title-bar menu would carry.
    QMenu menu(this);
    menu.addAction(QString::fromLatin1(kAboutMenuText), this, [this] { showAbout(); });
    // exec() returns only when the menu has closed, so the local menu lives long enough.
    menu.exec(event->globalPos());
}

} // namespace kov::swapwatch
