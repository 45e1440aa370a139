#pragma once
// The main window of Raid: a property sheet with its button row cut off, which lives in the
// notification area. At its first paint it checks controller 0 for arrays out of step and,
// when there are none, goes to the tray. Its tray menu shows it again, opens About, or ends the
// program. Where the desktop has no notification area it stays on screen, and its close button
// ends the program (there is no tray menu to do so).
#include "library/PageHooks.h"
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "platform/WindowTitles.h"
#include "raid/copy/NonSync.h"
#include "raid/shell/DiskEventListenerPort.h"
#include "widgets/CSystemTray.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QEventLoop;
class QPushButton;
class QTabWidget;

namespace kov {

class About;

// The sheet's controls (their ids are their objectNames): the pages' tabs and the button row
// that the initialisation cuts off.
namespace sheet_ctl {
inline constexpr int kTabs = 12320;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kApply = 12321;
} // namespace sheet_ctl

class CHighColorPropertySheet final : public QDialog, public MainSheetHooks {
public:
    struct Ports {
        MessageBox& messageBox;
        WindowTitles& titles;
        DiskEventListenerPort& listener;
        NonSyncOptionPort* nonSync = nullptr; // the non-sync option dialog; none: only the check
        CSystemTray::Availability trayAvailable = {};
    };

    // Registers itself as the inventory's main sheet.
    CHighColorPropertySheet(const QString& caption, RaidInventory& inventory, Ports ports,
                            int selectPage = 0);
    ~CHighColorPropertySheet() override;

    void AddPage(QWidget* page);
    // Initialises and shows the sheet (the modal run's first half; tests drive it from here).
    void start();
    // Runs the sheet until "&Exit" ends it.
    void DoModal();
    bool ended() const { return ended_; }

    // Tray menu commands (and the double click's default command).
    void OnCommand(int commandId);
    // The title bar's close, or the one sent at the first paint: into the tray.
    void OnSysClose(bool fromFirstPaint);

    // MainSheetHooks: the out-of-step check of one controller.
    void CheckNonSync(int controller) override;
    // The same check for the callers that need its answer (the first paint, a plug-in): true
    // when arrays out of step were found and their option dialog was shown.
    bool runNonSyncCheck(int controller);
    // nonSyncArrays / nonSyncCount: the one list every check fills. An option dialog shows
    // this list, so the checks run while it is open (after a change it made) update it too.
    const NonSyncArrays& nonSyncArrays() const { return nonSyncArrays_; }

    bool inTray() const { return inTray_; }
    bool painted() const { return painted_; }
    CSystemTray* tray() const { return tray_.get(); }
    About* aboutWindow() const;
    QTabWidget* tabs() const { return tabs_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnInitDialog();
    void OnFirstPaint();
    void UpdateTrayIcon();
    void layOut();

    RaidInventory& inventory_;
    Ports ports_;
    int selectPage_;
    QTabWidget* tabs_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* apply_;
    std::unique_ptr<TitleRegistration> title_;
    std::unique_ptr<CSystemTray> tray_;
    std::unique_ptr<About> about_;
    QPointer<QWidget> messageDialog_; // the hot-plug message dialog, once it exists
    NonSyncArrays nonSyncArrays_;
    const QWidget* ownWindow_ = nullptr;
    unsigned trayMessage_ = 0;
    bool initialised_ = false;
    bool painted_ = false;
    bool inTray_ = false;
    bool exiting_ = false;
    bool ended_ = false;
    QEventLoop* modalLoop_ = nullptr;
};

} // namespace kov
