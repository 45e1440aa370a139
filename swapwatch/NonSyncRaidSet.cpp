#include "swapwatch/NonSyncRaidSet.h"

#include "platform/driver/RaidConfigSector.h"
#include "swapwatch/ConfigRewrite.h"
#include "swapwatch/MonitorTexts.h"
#include "swapwatch/PositionClaim.h"
#include "swapwatch/PowerHandling.h"
#include "swapwatch/ResyncKey.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kov::swapwatch {
namespace {

constexpr const char* kPromptText =
    " This controller found non-sync 'RAID 1' / 'RID 0+1' set(s). You would have some choices. "
    "\n Whatever you select, the non-sync 'RAID 1' / 'RAID 0+1' will be set to completed 'RAID "
    "1' / 'RAID 0+1' temporarily. \n\n"
    " A. You can select [Sync] : All data on the SOURCE disk(s) will be synchronized to the "
    "TARGET disk(s) ! \n"
    " B. You can select [Delete] : Protect all data of RAID members :\n   a. For RAID 1 - "
    "deleting RAID 1 as two single disks.\n   b. For RAID 0+1 - degrading RAID 0+1 as two RAID "
    "0 sets. \n"
    " C. You can select [Clear] : Clear 'Sync' notification or do nothing to use it but some "
    "data may be error on the disk !\n\n"
    "<Warning>\n   Owing RAID set(s) are not synchronized, some data maybe error on the disk "
    "members of the RAID set(s)!\n   This may cause that OS crashed(if this RAID is OS disk) or "
    "any abnormal behavior.";

constexpr const char* kClearQuestion =
    " Click [YES] button to clear 'Sync' notification and never ask synchronizing forever !\n "
    "Click [NO] button to do nothing and it will ask synchronizing or not at next time? ";

} // namespace

void NonSyncPrompt(MonitorContext& context, MonitorWindowPort& window, MessageBox& boxes,
                   MsgOwner mainWindow, const std::function<void()>& runSetDialog) {
    // A request that arrives while the dialog is running is dropped here, so two dialogs cannot
    // work on the same table.
    if (context.nonSyncDialogOpen == 1)
        return;
    boxes.show({kPromptText, " Mirror/StripeMirror Synchronize ", MsgButtons::Ok, MsgIcon::Question,
                mainWindow});
    context.nonSyncDialogOpen = 1;
    runSetDialog();
    context.nonSyncDialogOpen = 0;
    // The dialog may have rewritten disks, so each adapter is rescanned and the tree rebuilt. The
    // -1 values name no device to show.
    for (int a = 0; a < context.inventory.adapterCount(); ++a)
        RefreshView(context.inventory, window, a, -1, -1, -1);
}

// The view also serves as the message box that the resync key functions report through.
NonSyncRaidSet::NonSyncRaidSet(MonitorContext& context, SetDialogView& view,
                               MonitorWindowPort& window)
    : context_(context), view_(view), window_(window), boxes_(view) {}

// The key goes however the dialog was left, including a close without any choice. The context must
// therefore outlive this object.
NonSyncRaidSet::~NonSyncRaidSet() {
    DeleteResyncKey(context_.registry, boxes_, context_.syncPromptAllowed);
}

// Arms the first paint, which does the real filling; nothing is scanned or listed here.
void NonSyncRaidSet::open() {
    selectedSet_ = 0;
    listFilled_ = false;
    firstPaintPending_ = true;
}

void NonSyncRaidSet::refreshAll() {
    for (int a = 0; a < context_.inventory.adapterCount(); ++a)
        RefreshView(context_.inventory, window_, a, -1, -1, -1);
}

// Acts once per arming, and not after the dialog has ended. Sync arms it again to reuse the same
// rescan and refill.
void NonSyncRaidSet::firstPaint() {
    if (!firstPaintPending_ || ended_)
        return;
    firstPaintPending_ = false;
    // Copied before the scan, which resets the entries. The range test below skips the scan if the
    // entry names no known adapter.
    const std::uint8_t adapter = context_.inventory.nonSync().entries[0].adapterIndex;
    if (adapter < context_.inventory.adapterCount())
        context_.inventory.ScanAdapter(adapter);
    if (context_.inventory.nonSync().any()) {
        refill();
        return;
    }
    refreshAll();
    ended_ = true;
    view_.endDialog();
}

void NonSyncRaidSet::refill() {
    view_.clearRows();
    listFilled_ = false;
    fill();
    // fill ends the dialog when the table is empty, and then there is no row to select.
    if (ended_)
        return;
    view_.selectRow(0);
    selectedSet_ = 0;
    // Called directly because selectionChanged ignores a row equal to the current one, and the old
    // text would remain after a refill.
    showMembers(0);
}

void NonSyncRaidSet::listFocused() {
    // Rows are appended, so filling again on each focus would duplicate them.
    if (!listFilled_)
        fill();
}

// Lists the RAID 1 sets if there are some, otherwise the RAID 0+1 sets. With neither, the dialog
// ends without a row.
void NonSyncRaidSet::fill() {
    listFilled_ = true;
    const NonSyncTable& table = context_.inventory.nonSync();
    const int n = table.raid1NonSyncCount != 0 ? table.raid1NonSyncCount : table.raid01NonSyncCount;
    if (n == 0) {
        ended_ = true;
        view_.endDialog();
        return;
    }
    for (int k = 0; k < n && k < static_cast<int>(table.entries.size()); ++k) {
        const NonSyncEntry& e = table.entries[k];
        if (e.type == kTypeRaid1) {
            char row[32];
            std::snprintf(row, sizeof row, " Raid1_SET%d ", e.setNumber);
            view_.addRow(row);
        } else if (e.type == kTypeRaid01) {
            view_.addRow(" Raid 0+1 ");
        }
    }
}

// A negative row, meaning no selection, counts as row 0, so the stored index stays usable for the
// table. The member text is redrawn only when the index changes.
void NonSyncRaidSet::selectionChanged(int row) {
    const int selected = row < 0 ? 0 : row;
    const int old = selectedSet_;
    selectedSet_ = selected;
    if (selected != old)
        showMembers(selected);
}

// Shows each source above its target, with positions counted from 1: position 2 appears as " [ 3 ]
// : " and the model.
void NonSyncRaidSet::showMembers(int set) {
    const NonSyncTable& table = context_.inventory.nonSync();
    if (set < 0 || set >= static_cast<int>(table.entries.size()))
        return;
    const NonSyncEntry& e = table.entries[set];
    if (e.adapterIndex >= context_.inventory.adapterCount())
        return;
    const AdapterRecord& adapter = context_.inventory.adapter(e.adapterIndex);
    std::string text;
    auto line = [&](std::uint8_t position) {
        if (position >= kPositions)
            return;
        char head[32];
        std::snprintf(head, sizeof head, " [ %d ] : ", position + 1);
        text += head + adapter.devices[position].modelText() + "\n";
    };
    line(e.source1);
    line(e.target1);
    // The second pair is present only for a RAID 0+1 with both mirrors out of step.
    if (e.source2 != kNone) {
        line(e.source2);
        line(e.target2);
    }
    view_.setText(nonsyncset::kMembers, text);
}

void NonSyncRaidSet::Sync() {
    view_.runResync(selectedSet_);
    // Re-arming the first paint makes the call below rescan, then refill the list or close the
    // dialog, according to what the resync left.
    firstPaintPending_ = true;
    firstPaint();
}

// Rereads the disks, so the list reflects what was actually written. While sets remain, only the
// dialog is updated; the main window follows when NonSyncPrompt refreshes it at the end.
void NonSyncRaidSet::rescanAfterChange(int adapter) {
    if (adapter < context_.inventory.adapterCount())
        context_.inventory.ScanAdapter(adapter);
    if (!context_.inventory.nonSync().any()) {
        RefreshView(context_.inventory, window_, adapter, -1, -1, -1);
        ended_ = true;
        view_.endDialog();
        return;
    }
    refill();
}

void NonSyncRaidSet::Delete() {
    DeleteResyncKey(context_.registry, boxes_, context_.syncPromptAllowed);
    const NonSyncTable& table = context_.inventory.nonSync();
    if (selectedSet_ < 0 || selectedSet_ >= static_cast<int>(table.entries.size()))
        return;
    const NonSyncEntry entry = table.entries[selectedSet_];
    if (entry.adapterIndex >= context_.inventory.adapterCount())
        return;
    const AdapterRecord& adapter = context_.inventory.adapter(entry.adapterIndex);
    const std::uint32_t created = context_.clock.nowSeconds();
    MonitorDriver& driver = context_.inventory.driver();
    std::vector<std::uint8_t> positions;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t source = i == 0 ? entry.source1 : entry.source2;
        const std::uint8_t target = i == 0 ? entry.target1 : entry.target2;
        if (source >= kPositions || target >= kPositions)
            break;
        positions.push_back(source);
        positions.push_back(target);
    }
    // A RAID 0+1 becomes two RAID 0 sets only when all four members are rewritten, also when
    // only one of its pairs was out of step.
    if (entry.type == kTypeRaid01 && !positions.empty()) {
        const DeviceRecord& representative = adapter.devices[positions[0]];
        for (int k = 0; k < representative.configMemberCount && k < kPositions; ++k) {
            const int m = representative.members[k] - 1;
            if (m >= 0 && m < kPositions &&
                std::find(positions.begin(), positions.end(), m) == positions.end())
                positions.push_back(static_cast<std::uint8_t>(m));
        }
    }
    const DiskClaim claim = claimForChange(driver, adapter, positions, boxes_, view_.owner());
    if (claim.inUse()) {
        rescanAfterChange(entry.adapterIndex);
        return;
    }
    for (std::uint8_t p : positions)
        RewriteForDelete(driver, claim, memberDisk(adapter, p), entry.type, created);
    if (view_.showMessage({kRestartQuestion, "Confirm", MsgButtons::OkCancel, MsgIcon::Question,
                           view_.owner()}) == MsgAnswer::Ok) {
        RestartMachine(context_.power);
        return;
    }
    rescanAfterChange(entry.adapterIndex);
}

void NonSyncRaidSet::Clear() {
    DeleteResyncKey(context_.registry, boxes_, context_.syncPromptAllowed);
    const NonSyncTable& table = context_.inventory.nonSync();
    if (selectedSet_ < 0 || selectedSet_ >= static_cast<int>(table.entries.size()))
        return;
    const NonSyncEntry entry = table.entries[selectedSet_];
    if (entry.adapterIndex >= context_.inventory.adapterCount())
        return;
    if (view_.showMessage({kClearQuestion, "Clear Sync Check", MsgButtons::YesNo, MsgIcon::Question,
                           view_.owner()}) == MsgAnswer::Yes) {
        const AdapterRecord& adapter = context_.inventory.adapter(entry.adapterIndex);
        MonitorDriver& driver = context_.inventory.driver();
        std::vector<std::uint8_t> positions;
        for (int i = 0; i < 2; ++i) {
            const std::uint8_t source = i == 0 ? entry.source1 : entry.source2;
            const std::uint8_t target = i == 0 ? entry.target1 : entry.target2;
            if (source >= kPositions || target >= kPositions)
                break;
            positions.push_back(source);
            positions.push_back(target);
        }
        const DiskClaim claim = claimForChange(driver, adapter, positions, boxes_, view_.owner());
        for (std::size_t k = 0; !claim.inUse() && k < positions.size(); ++k)
            RewriteForClear(driver, claim, memberDisk(adapter, positions[k]));
    }
    rescanAfterChange(entry.adapterIndex);
}

} // namespace kov::swapwatch
