#pragma once
// The NonSyncRaidOption dialog without a window system: the list of arrays out of step, the
// three ways out (synchronise, degrade, clear) and what each does, and the warning when the
// dialog goes with arrays still listed. The Qt dialog is its view; the Synchronize dialog runs
// through the view, modally.
//
// Timer 15 waits for the reload after a degrade.
#include "library/RaidInventory.h"
#include "platform/MessageBox.h"
#include "raid/copy/EngineView.h"
#include "raid/copy/NonSync.h"
#include "raid/copy/Rebuild.h"
#include "raid/pages/ConfirmedTargets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kov {

namespace nonsync_ctl {
inline constexpr int kOk = 1;
inline constexpr int kTitle = 1066;
inline constexpr int kCombo = 1057;
inline constexpr int kMembers = 1059;
inline constexpr int kSynchronize = 1060;
inline constexpr int kDegrade = 1064;
inline constexpr int kClear = 1065;
inline constexpr int kStatement = 1043;
} // namespace nonsync_ctl

inline constexpr TimerId kNonSyncReloadTimer = 15;

enum NonSyncChoice : int { kChooseSync = 0, kChooseDegrade = 1, kChooseClear = 2, kChooseNone = 3 };

namespace text {
inline constexpr const char* kOptionCaption = "NonSync Raid Sets Option";
inline constexpr const char* kOptionTitle = "Non - Synchronized Raid Array Finding !";
inline constexpr const char* kOptionStatements[4] = {
    "\nThe [Synchronize] option : All data on the SOURCE disk(s) will be synchronized to the "
    "TARGET disk(s)! After synchronizing, you can feel relieved to use it. ",
    "The [Degrade] option : Using degrading method to protect original data of all RAID members "
    ":\n(a) For RAID 1 - degrading RAID 1 as two single disks.\n(b) For RAID 0+1 - degrading "
    "RAID 0+1 as two RAID 0 arrays.",
    "The [Clear] option : Clear 'Sync' notification. This would ignore the non-sync warning "
    "suggestion and it never occur except for hot-plug occuring on this raid array in next "
    "time. The non-sync raid array may look like normal disk but its data are not correct. You "
    "can use it, but the disk may occur some problems any time.",
    "This controller found non-sync 'RAID 1' / 'RID 0+1' array(s). Select an option to modify "
    "it. Before modifying, the non-sync raid array may look like normal disk but its data are "
    "not correct. If using it without modifying, the disk may occur some problems any time.",
};
inline constexpr const char* kOptionMemberLine = "%s  (SATA-%d)\r\n";
inline constexpr const char* kOptionMemberLinePm = "%s  (Port %d - Subport %d)\r\n";
inline constexpr const char* kDegradeRaid1Confirm =
    "After degrading, %s  became as two single disks and couldn't restore.\nPlease make sure "
    "that you want to continue ?";
inline constexpr const char* kDegradeRaid01Confirm =
    "After degrading, %s  became as two RAID 0 arrays and couldn't restore.\nPlease make sure "
    "that you want to continue ?";
inline constexpr const char* kSelectOption = "You must select one modifying option.";
inline constexpr const char* kPopUpAgain = "Non-Sync warning message would pop-up again when "
                                           "other devices plug in/out in next time.";
} // namespace text

class NonSyncOptionView {
public:
    virtual ~NonSyncOptionView() = default;
    // Replaces the combo's items and selects item 0 when there is one.
    virtual void fillCombo(const std::vector<ListItem>& items) = 0;
    virtual void setText(int control, const std::string& text) = 0;
    // Clears the three option radios.
    virtual void clearRadios() = 0;
    virtual MsgAnswer showMessage(const MessageBoxRequest& request) = 0;
    virtual MsgOwner owner() const { return this; }
    // The Synchronize dialog, modal; returns its clearRequested.
    virtual bool runSynchronize(int array, const SyncPairs& pairs) = 0;
    virtual void endDialog() = 0;
};

class NonSyncOption final : public TimerTarget {
public:
    // `found` is the main window's list of non-sync arrays (nonSyncArrays, nonSyncCount),
    // which checks run while this dialog is open update; it must outlive the dialog.
    NonSyncOption(RaidInventory& inventory, NonSyncOptionView& view, const TimersFactory& timers,
                  ControllerReload refreshAfterChange, int controller, const NonSyncArrays& found);
    ~NonSyncOption() override; // destroy()

    void initialise();
    // A radio: 0 synchronise, 1 degrade, 2 clear.
    void chooseOption(int option);
    // The combo box received the focus: filled again.
    void comboFocus() { fillCombo(); }
    void comboSelected(int index);
    void ok();
    void onTimer(TimerId id) override;
    // The window goes: timer 15 stopped, the pop-up warning when arrays remain. Idempotent.
    void destroy();

    int option() const { return option_; }
    int selectedArray() const { return selectedArray_; }
    bool ended() const { return ended_; }
    std::string memberText(int array) const;

private:
    const ControllerRecord& controller() const;
    void fillCombo();
    void showStatement();
    void end();
    MsgAnswer ask(const std::string& text, const char* caption, MsgButtons buttons, MsgIcon icon);
    void synchronise();
    void degrade();
    void clear();
    // Where the array `shown` (captured before a question) is now; nothing after a message
    // when the records hold it no more.
    std::optional<int> confirmedSlot(const std::optional<ArrayIdentity>& shown);

    RaidInventory& inventory_;
    NonSyncOptionView& view_;
    std::unique_ptr<WindowTimers> timers_;
    ControllerReload refreshAfterChange_;
    int controller_;
    const NonSyncArrays& found_;
    std::vector<ListItem> items_;
    int option_ = kChooseNone;
    int comboSel_ = 0;
    int selectedArray_ = kUnset8;
    bool reloadFlag_ = false;
    bool ended_ = false;
    bool destroyed_ = false;
};

// The main window's check for arrays out of step: keeps nonSyncArrays / nonSyncCount and shows
// what it finds through `port`. Registered as the inventory's main-sheet hooks (or called by
// the sheet's own), so that reloads, the device page and hot-plug reach it.
class NonSyncCheck final : public MainSheetHooks {
public:
    NonSyncCheck(RaidInventory& inventory, NonSyncOptionPort& port)
        : inventory_(inventory), port_(port) {}
    // CheckNonSync: true when arrays were found and the option dialog was shown (and ended).
    bool Check(int controller);
    void CheckNonSync(int controller) override { Check(controller); }
    const NonSyncArrays& found() const { return found_; }

private:
    RaidInventory& inventory_;
    NonSyncOptionPort& port_;
    NonSyncArrays found_;
};

} // namespace kov
