#include "raid/pages/qt/DeleteRaid.h"

#include "raid/pages/ControllerAccess.h"
#include "raid/pages/DeleteArray.h"
#include "raid/pages/DeletePageText.h"
#include "raid/pages/qt/ControlTable.h"
#include "raid/pages/qt/PageControls.h"
#include "widgets/StyledLabel.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace kov {
namespace {

using K = ControlKind;
using namespace delete_ctl;

// In pixels, unlike the dialog units of the table below, since it goes into a Qt size hint.
constexpr int kItemHeight = 15;

// Dialog 157.
constexpr ControlSpec kControls[] = {
    {-1, K::Group, "[ Existing Raid Array ]", 5, 5, 165, 172},
    {kArrayList, K::List, "", 11, 18, 153, 153},
    {-1, K::Group, "[ Array Detail Information ]", 175, 5, 300, 172},
    {-1, K::Text, "Status :", 182, 20, 100, 10},
    {kStatus, K::ReadOnlyEdit, "", 284, 18, 184, 13},
    {-1, K::Text, "Capacity :", 182, 36, 100, 10},
    {kCapacity, K::ReadOnlyEdit, "", 284, 34, 184, 13},
    {-1, K::Text, "Boot ability :", 182, 52, 100, 10},
    {kBootAbility, K::ReadOnlyEdit, "", 284, 50, 184, 13},
    {-1, K::Text, "BlockSize :", 182, 68, 100, 10},
    {kBlockSize, K::ReadOnlyEdit, "", 284, 66, 184, 13},
    {-1, K::Text, "Completed Raid 0 existing :", 182, 84, 100, 10},
    {kCompletedRaid0, K::ReadOnlyEdit, "", 284, 82, 184, 13},
    {-1, K::Text, "Raid Members :", 182, 100, 100, 10},
    {kMembers, K::MultiEdit, "", 284, 98, 184, 72},
    {-1, K::Group, "[ Special delete option for RAID 0+1 ]", 5, 180, 470, 38},
    {kDeleteAll, K::Radio,
     "Delete all members of RAID 0+1 array to single pure disk. This action would clear all "
     "data of RAID 0+1 without any reseve !",
     11, 192, 460, 10},
    {kDegrade, K::Radio,
     "Degrade RAID 0+1 array to each RAID 0 array with distributing the same data to two RAID 0 "
     "array ! ",
     11, 204, 460, 10},
    {kDeleteNote, K::Label, "", 5, 222, 233, 58},
    {kRebuildNote, K::Label, "", 242, 222, 233, 58},
    {kDelete, K::Button, "Delete / Degrade", 318, 286, 76, 17},
    {kRebuild, K::Button, "Rebuild", 399, 286, 76, 17},
};

} // namespace

DeleteRaid::DeleteRaid(RaidInventory& inventory, CopyDialogLauncher& copyDialogs, QWidget* parent)
    : QWidget(parent), inventory_(inventory), copyDialogs_(copyDialogs) {
    setObjectName("DeleteRaid");
    setWindowTitle("Delete / Rebuild  Raid");
    BuildControls(*this, 480, 306, kControls);
    inventory_.deletePage = this;
    for (int id : {kDeleteNote, kRebuildNote}) {
        auto* note = control<StyledLabel>(*this, id);
        note->setFont("Times New Roman", 10, false);
        note->setTextColour(QColor(0, 0, 255), false);
        if (inventory_.useLabelBackground())
            note->setBackColour(fromColorRef(0xEEF3F4), false);
    }
    auto* list = control<QListWidget>(*this, kArrayList);
    connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
        // Qt reports row -1 when no row is current; item(-1) would be null.
        if (row < 0)
            return;
        // The item carries its array slot, which can differ from the row: with arrays in slots 0
        // and 2, row 1 selects slot 2.
        selectedArray_ = list->item(row)->data(Qt::UserRole).toInt();
        showSelected();
    });
    connectRadio(*this, kDeleteAll, [this] { chooseOption(0); });
    connectRadio(*this, kDegrade, [this] { chooseOption(1); });
    connectButton(*this, kDelete, [this] { deleteOrDegrade(); });
    connectButton(*this, kRebuild, [this] { rebuild(); });

    inventory_.deletePageOpen = 1;
    RefreshDeletePage();
}

DeleteRaid::~DeleteRaid() {
    // The timer loop ends before the members it works on are destroyed.
    reload_.stop();
    // Another page may have registered since, and its pointer must stay.
    if (inventory_.deletePage == this)
        inventory_.deletePage = nullptr;
    inventory_.deletePageOpen = 0;
}

// Null means no usable selection, which callers must check. The pointer leads into the inventory's
// own record, so it is fetched anew for each use instead of being kept.
const ArrayRecord* DeleteRaid::array() const {
    if (selectedArray_ < 0 || selectedArray_ >= kArraysPerController)
        return nullptr;
    return &inventory_.controllers[inventory_.selectedController].arrays[selectedArray_];
}

void DeleteRaid::RefreshDeletePage() {
    degradeOption_ = 0;
    selectedArray_ = 255;
    const int i = inventory_.selectedController;
    auto* list = control<QListWidget>(*this, kArrayList);
    if (!ControllerOffersActions(inventory_.controllers[i])) {
        // No array to act on: a refused controller, or records the driver no longer holds.
        const QSignalBlocker block(list);
        list->clear();
        arrays_ = {};
    } else if (ListArrays(inventory_, i, arrays_, owner())) {
        const QSignalBlocker block(list);
        list->clear();
        for (int k = 0; k < arrays_.count; ++k) {
            const ArrayRecord& a = inventory_.controllers[i].arrays[arrays_.slots[k]];
            auto* item = new QListWidgetItem(QString::fromStdString(ArrayListLine(k, a)), list);
            item->setData(Qt::UserRole, arrays_.slots[k]);
            item->setSizeHint(QSize(0, kItemHeight));
        }
        if (list->count() > 0) {
            list->setCurrentRow(0);
            selectedArray_ = arrays_.slots[0];
        }
    }
    showSelected();
}

void DeleteRaid::showSelected() {
    showNotes();
    const ControllerRecord& c = inventory_.controllers[inventory_.selectedController];
    const ArrayRecord* a = array();
    const ArrayDetails details = ArrayDetailsFor(c, a);
    control<QLineEdit>(*this, kStatus)->setText(QString::fromStdString(details.status));
    control<QLineEdit>(*this, kCapacity)->setText(QString::fromStdString(details.capacity));
    control<QLineEdit>(*this, kBootAbility)->setText(QString::fromStdString(details.bootAbility));
    control<QLineEdit>(*this, kBlockSize)->setText(QString::fromStdString(details.blockSize));
    control<QLineEdit>(*this, kCompletedRaid0)
        ->setText(QString::fromStdString(details.completedRaid0));
    control<QPlainTextEdit>(*this, kMembers)->setPlainText(QString::fromStdString(details.members));
    control(*this, kDelete)->setEnabled(a != nullptr);
    control(*this, kRebuild)->setEnabled(a && IsRebuildPossible(c, *a));
    showOptions();
}

void DeleteRaid::showNotes() {
    control<StyledLabel>(*this, kDeleteNote)
        ->setText(QString::fromStdString(DeleteNote(array(), degradeOption_)));
    control<StyledLabel>(*this, kRebuildNote)
        ->setText(QString::fromStdString(RebuildNote(array())));
}

// Both radios start closed and blank, and only a RAID 0+1 array opens them, with deleting all
// members as the preset.
void DeleteRaid::showOptions() {
    auto* deleteAll = control<QRadioButton>(*this, kDeleteAll);
    auto* degrade = control<QRadioButton>(*this, kDegrade);
    for (auto* radio : {deleteAll, degrade}) {
        radio->setEnabled(false);
        radio->setChecked(false);
    }
    const ArrayRecord* a = array();
    if (!a || a->type != kTypeRaid01)
        return;
    deleteAll->setEnabled(true);
    deleteAll->setChecked(true);
    degradeOption_ = 0;
    // showSelected() drew the notes before the option went back to 0, so the delete note is
    // written again to match.
    showNotes();
    degrade->setEnabled(HasCompleteHalf(*a));
}

void DeleteRaid::chooseOption(int option) {
    degradeOption_ = option;
    // Automatic exclusion is off, so the other radio is cleared here: option 1 clears the
    // delete-all radio, option 0 the degrade radio. setChecked() does not emit clicked, so no
    // handler runs in turn.
    control<QRadioButton>(*this, option == 1 ? kDeleteAll : kDegrade)->setChecked(false);
    showNotes();
}

void DeleteRaid::deleteOrDegrade() {
    const ArrayRecord* a = array();
    if (!a)
        return;
    control(*this, kDelete)->setEnabled(false);
    control(*this, kRebuild)->setEnabled(false);
    const int controller = inventory_.selectedController;
    const auto result =
        ConfirmAndDelete(inventory_, controller, selectedArray_, degradeOption_, owner());
    // Nothing written (a question answered No, the array's sector unreadable, a member in use
    // by another program, or the arrays changed meanwhile): the page shows the controller as
    // it is.
    if (!result || *result == ChangeResult::NotPossible || *result == ChangeResult::Changed ||
        *result == ChangeResult::InUse) {
        RefreshDeletePage();
        return;
    }
    // The page shows the array as it was until the reload; nothing is offered meanwhile.
    for (int id : {kDelete, kRebuild, kDeleteAll, kDegrade})
        control(*this, id)->setEnabled(false);
    switch (*result) {
    case ChangeResult::WriteFailed:
        // The driver re-read what was written: the reload shows what is left to act on.
        inventory_.services().messageBox.show(
            {kChangeWriteFailed, kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner()});
        reload_.start(controller);
        break;
    case ChangeResult::Applied:
        reload_.start(controller);
        break;
    case ChangeResult::ApplyFailed: // the driver's refusal was shown; nothing reloads
    case ChangeResult::NotPossible:
    case ChangeResult::Changed:
    case ChangeResult::InUse:
        break;
    }
}

// Passes the array slot, not the list row, to the dialog. The buttons closed here are opened again
// by showSelected().
void DeleteRaid::rebuild() {
    control(*this, kDelete)->setEnabled(false);
    control(*this, kRebuild)->setEnabled(false);
    copyDialogs_.RunRebuild(selectedArray_, this);
}

} // namespace kov
