#pragma once
// The device information page: the controller the whole utility works on, its devices in one
// of three trees (physical, arrays, SATA features) with the properties of the chosen item,
// and for an R4 controller the port settings dialogs and port-multiplier re-enumeration.
#include "library/PageHooks.h"
#include "library/RaidInventory.h"
#include "platform/Registry.h"
#include "platform/qt/QtWindowTimers.h"
#include "raid/pages/InfoViewRules.h"
#include "raid/pages/ReloadLoop.h"

#include <QWidget>

#include <functional>
#include <map>

class QDialog;
class QTreeWidgetItem;

namespace kov {

// The page's controls (their ids are their objectNames).
namespace info_ctl {
inline constexpr int kControllerList = 1000;
inline constexpr int kPhysicalRadio = 1001;
inline constexpr int kArrayRadio = 1002;
inline constexpr int kFeatureRadio = 1075;
inline constexpr int kTree = 1003;
inline constexpr int kViewIcon = 1023;
inline constexpr int kViewTitle = 1004;
inline constexpr int kPropertyList = 1005;
inline constexpr int kChangeSetting = 1077;
inline constexpr int kReenumerate = 1078;
inline constexpr int kPortRadios[4] = {1085, 1086, 1087, 1088}; // "Port 1" to "Port 4"
} // namespace info_ctl

class ViewInfo final : public QWidget, public InfoPageHooks, public TimerTarget {
public:
    // Stores itself as the inventory's info page; the settings dialogs write `registry`.
    ViewInfo(RaidInventory& inventory, Registry& registry, QWidget* parent = nullptr);
    ~ViewInfo() override;

    // InfoPageHooks (RefreshAfterChange runs both).
    void EnableInfoViews() override { enableInfoViews(); }
    // A refused controller shows nothing, as after the controller change that refused it.
    void ShowPhysicalView() override;
    void ShowArrayView() { showView(kArrayView); }
    void ShowFeatureView() { showView(kFeatureView); }
    bool enableInfoViews();

    RaidInventory& inventory() { return inventory_; }
    Registry& registry() { return registry_; }
    int pageController() const { return controller_; }
    int currentView() const { return currentView_; }
    int reenumeratePort() const { return reenumeratePort_; }
    bool reloadRunning() const { return reload_.running(); }

    // How the settings dialogs run: modally by default; tests drive them instead.
    using DialogRunner = std::function<void(QDialog&)>;
    void setDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }

    void onTimer(TimerId id) override { reload_.onTimer(id); }

private:
    void showView(int view);
    void showEmpty();
    void setTitle(int view);
    void fillList(int view, const std::vector<InfoProperty>& properties);
    // The tree of `view` from InfoTree's nodes; each record remembers its item.
    void buildTree(int view);
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const std::string& text, int image,
                             std::uint32_t itemData, std::uint32_t& record);
    void showItem(QTreeWidgetItem* item);
    void controllerChanged(int position);
    void changeSetting();
    void reenumerate();
    void choosePort(int port);
    MsgOwner owner() const { return this; }

    RaidInventory& inventory_;
    Registry& registry_;
    int controller_ = 0;
    int currentView_ = kNoView; // the view of the title and the list
    int treeView_ = kNoView;    // the view whose tree is shown; tree clicks are read under it
    int reenumeratePort_ = 255;
    std::uint32_t nextItem_ = 1;
    std::map<std::uint32_t, QTreeWidgetItem*> items_; // records' tree item fields -> items
    QtWindowTimers timers_{*this};
    // After a re-enumeration, which may find disks that no event announced.
    ReloadLoop reload_{timers_, inventory_, kRefreshTimerId, reloadBound(),
                       ReloadScope::Controller};
    DialogRunner runDialog_;
};

} // namespace kov
