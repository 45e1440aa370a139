#pragma once
// The delete / rebuild page: the arrays of the selected controller, the details of the chosen
// one, deleting it, degrading a RAID 0+1 into two RAID 0 arrays, and the rebuild dialog.
#include "library/PageHooks.h"
#include "library/RaidInventory.h"
#include "platform/qt/QtWindowTimers.h"
#include "raid/pages/ArrayRules.h"
#include "raid/pages/CopyDialogLauncher.h"
#include "raid/pages/ReloadLoop.h"

#include <QWidget>

namespace kov {

// The page's controls (their ids are their objectNames).
namespace delete_ctl {
inline constexpr int kArrayList = 1036;
inline constexpr int kStatus = 1046;
inline constexpr int kCapacity = 1020;
inline constexpr int kBootAbility = 1047;
inline constexpr int kBlockSize = 1051;
inline constexpr int kCompletedRaid0 = 1053;
inline constexpr int kMembers = 1042;
inline constexpr int kDeleteAll = 1037;
inline constexpr int kDegrade = 1038;
inline constexpr int kDeleteNote = 1043;
inline constexpr int kRebuildNote = 1044;
inline constexpr int kDelete = 1;
inline constexpr int kRebuild = 2;
} // namespace delete_ctl

class DeleteRaid final : public QWidget, public DeletePageHooks, public TimerTarget {
public:
    // Stores itself as the inventory's delete page; "Rebuild" opens the rebuild dialog
    // through `copyDialogs`.
    DeleteRaid(RaidInventory& inventory, CopyDialogLauncher& copyDialogs,
               QWidget* parent = nullptr);
    ~DeleteRaid() override;

    void RefreshDeletePage() override;

    int selectedArray() const { return selectedArray_; }
    int degradeOption() const { return degradeOption_; }
    RaidInventory& inventory() { return inventory_; }
    bool reloadRunning() const { return reload_.running(); }

    void onTimer(TimerId id) override { reload_.onTimer(id); }

private:
    void showSelected();
    void showNotes();
    void showOptions();
    void chooseOption(int option);
    void deleteOrDegrade();
    void rebuild();
    const ArrayRecord* array() const;
    MsgOwner owner() const { return this; }

    RaidInventory& inventory_;
    CopyDialogLauncher& copyDialogs_;
    ArrayList arrays_;
    int selectedArray_ = 255;
    int degradeOption_ = 0;
    QtWindowTimers timers_{*this};
    ReloadLoop reload_{timers_, inventory_};
};

} // namespace kov
