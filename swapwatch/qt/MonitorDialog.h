#pragma once
// The monitor's main window, "Kov Hot Plug Application": the device tree, the coloured
// information list, the message area with its picture, two splitter bars and the status bar
// with the interval warning. It starts in the notification area, comes back on request or on
// a hot-plug event, and hides there again when minimised or closed; only "&Exit" ends it.
// Everything it shows is decided by the Qt-free core (DeviceInfo, MonitorStartup).
#include "platform/EventLog.h"
#include "platform/MessageBox.h"
#include "platform/Power.h"
#include "platform/Registry.h"
#include "platform/WindowTitles.h"
#include "swapwatch/MonitorContext.h"
#include "swapwatch/MonitorStartup.h"
#include "swapwatch/MonitorWindowPort.h"
#include "swapwatch/WatcherControl.h"
#include "widgets/CSystemTray.h"

#include <QDialog>

#include <memory>

class QLabel;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kov {
class ColoredList;
class SplitterBar;
} // namespace kov

namespace kov::swapwatch {

// What the window is built on; every reference outlives it.
struct MonitorPorts {
    MonitorInventory& inventory;
    Registry& registry;
    WindowTitles& titles;
    MessageBox& boxes;
    EventLog& eventLog;
    Clock& clock;
    Power& power;
    WindowThread& window;
    TimersFactory makeTimers;
    CSystemTray::Availability trayAvailable = {};
};

namespace monitor {
inline constexpr int kDialog = 102;
inline constexpr int kTree = 1000;
inline constexpr int kList = 1011;
inline constexpr int kVerticalBar = 1012;
inline constexpr int kHorizontalBar = 1013;
inline constexpr int kMessage = 1020;
inline constexpr int kPicture = 1021;
inline constexpr int kStatusBar = 0xE801;
inline constexpr int kTrayId = 179;
inline constexpr int kAboutCommand = 16;
inline constexpr int kDeviceInformation = 32771;
inline constexpr int kAbout = 32772;
inline constexpr int kExit = 32774;
} // namespace monitor

class MonitorDialog final : public QDialog, public MonitorWindowPort {
public:
    explicit MonitorDialog(MonitorPorts ports);
    ~MonitorDialog() override; // stops the watcher and waits for it (a stop ends its wait)

    // The start-up steps after the controls exist: the window's title (a second copy finds it),
    // resync key, inventory, tree, list, the watcher; then the window goes to the notification
    // area as soon as the loop runs.
    void startUp();

    // MonitorWindowPort
    void RestoreFromTray() override;
    void BuildDeviceTree() override;
    void selectDevice(int adapter, int position) override;
    void ShowDeviceInfo(int adapter, int channel, int position) override;
    void SetMessageText(const std::string& text) override;
    void NonSyncPrompt() override;

    void ShowIllustration();
    // The start-up's minimise: into the tray, or minimised on the task bar while an
    // out-of-step set waits, or on screen where there is no notification area.
    void presentAtStart();
    // The tray menu's and the system menu's commands.
    void onCommand(int id);
    void minimise();
    void showAbout();

    bool trayMode() const { return trayMode_ != 0; }
    CSystemTray* tray() const { return tray_.get(); }
    WatcherControl* watchers() const { return watchers_.get(); }
    MonitorFlags& flags() { return flags_; }
    std::string messageText() const { return messageText_; }
    // The message "Hot_Plug notification" the tray reports with (an id of this process).
    static unsigned trayMessage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildList();
    // The list's height with every row in view.
    int listHeightForAllRows() const;
    void fitPicture();
    void updateTrayIcon();
    // What the first paint does (once): the out-of-step prompt or a refresh of every adapter.
    void firstPaint();
    void onBarMoved(int id, int delta);
    void onTreeSelection();
    void runSetDialog();
    void exitProgram();

    MonitorPorts ports_;
    MonitorFlags flags_;
    std::uint8_t trayMode_ = 0;
    std::unique_ptr<CSystemTray> tray_;
    std::string messageText_;
    std::unique_ptr<TitleRegistration> title_;
    std::unique_ptr<MonitorContext> context_;
    std::unique_ptr<WatcherControl> watchers_;
    std::unique_ptr<PowerSubscription> powerSubscription_;
    std::unique_ptr<PowerListener> powerListener_;
    bool exiting_ = false;
    bool minimiseAtFirstPaint_ = false;
    bool building_ = false;

    QTreeWidget* tree_ = nullptr;
    ColoredList* list_ = nullptr;
    SplitterBar* verticalBar_ = nullptr;
    SplitterBar* horizontalBar_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* picture_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
};

} // namespace kov::swapwatch
