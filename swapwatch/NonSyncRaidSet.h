#pragma once
// The non-sync prompt and the set dialog's logic: which out-of-step set to treat, and its
// three treatments (resynchronise, delete the set, clear the marks).
#include "swapwatch/DialogView.h"
#include "swapwatch/MonitorContext.h"
#include "swapwatch/MonitorWindowPort.h"

#include <functional>
#include <string>

namespace kov::swapwatch {

namespace nonsyncset {
inline constexpr int kDialog = 183;
inline constexpr int kSetList = 1029;
inline constexpr int kSync = 1030;
inline constexpr int kDelete = 1031;
inline constexpr int kClear = 1032;
inline constexpr int kMembers = 1033;
} // namespace nonsyncset

class SetDialogView : public DialogView {
public:
    virtual void clearRows() = 0;
    virtual void addRow(const std::string& text) = 0;
    virtual void selectRow(int row) = 0;
    // Runs the resync dialog (MirrorRebuild) modally for NonSyncEntry `set`.
    virtual void runResync(int set) = 0;
};

class NonSyncRaidSet {
public:
    NonSyncRaidSet(MonitorContext& context, SetDialogView& view, MonitorWindowPort& window);
    ~NonSyncRaidSet(); // the key goes with the dialog

    void open();
    void firstPaint();
    void listFocused();
    void selectionChanged(int row); // -1: none
    void Sync();
    void Delete();
    void Clear();

    int selectedSet() const { return selectedSet_; }

private:
    void refill();
    void fill();
    void showMembers(int set);
    // After Delete's Cancel and after Clear: close when nothing is out of step any more.
    void rescanAfterChange(int adapter);
    void refreshAll();

    MonitorContext& context_;
    SetDialogView& view_;
    MonitorWindowPort& window_;
    DialogBoxes boxes_;
    int selectedSet_ = 0;
    bool listFilled_ = false;
    bool firstPaintPending_ = false;
    bool ended_ = false;
};

// The prompt that precedes the set dialog. `runSetDialog` runs it modally (a NonSyncRaidSet
// over the window's dialog); afterwards every adapter is shown afresh.
void NonSyncPrompt(MonitorContext& context, MonitorWindowPort& window, MessageBox& boxes,
                   MsgOwner mainWindow, const std::function<void()>& runSetDialog);

} // namespace kov::swapwatch
