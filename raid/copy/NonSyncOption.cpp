/*
 * Runs the option dialog for arrays out of step. Filling or changing the combo sets the selected
 * array, a radio sets the option, and OK carries out that option on that array. Each of the three
 * ways notes the array's identity before a modal question and looks it up again afterwards,
 * because the records may change while the question is open. The list of found arrays is a
 * reference to the main window's, so a recheck after a repair changes it under the open dialog,
 * which then refills its combo or ends. A degrade ends the dialog later, from the timer, once the
 * reload has succeeded.
 */
#include "raid/copy/NonSyncOption.h"

#include "raid/copy/RebuildFormat.h"
#include "raid/copy/RebuildTexts.h"
#include "raid/pages/ConfirmedTargets.h"
#include "raid/pages/DeleteArray.h"

#include <chrono>

namespace kov {

// The timers are made with this object as their target while later members are still unset, so no
// timer may be delivered before construction is over.
NonSyncOption::NonSyncOption(RaidInventory& inventory, NonSyncOptionView& view,
                             const TimersFactory& timers, ControllerReload refreshAfterChange,
                             int controller, const NonSyncArrays& found)
    : inventory_(inventory), view_(view), timers_(timers(*this)),
      refreshAfterChange_(std::move(refreshAfterChange)), controller_(controller), found_(found) {}

// The view has to be alive still: destroy() may show a message through it.
NonSyncOption::~NonSyncOption() {
    destroy();
}

const ControllerRecord& NonSyncOption::controller() const {
    return inventory_.controllers[static_cast<std::size_t>(controller_)];
}

void NonSyncOption::initialise() {
    view_.setText(nonsync_ctl::kTitle, text::kOptionTitle);
    option_ = kChooseNone;
    showStatement();
    fillCombo();
}

// The option is the index into the four statements; kChooseNone (3) selects the general text that
// asks for a choice.
void NonSyncOption::showStatement() {
    view_.setText(nonsync_ctl::kStatement, text::kOptionStatements[option_]);
}

void NonSyncOption::fillCombo() {
    items_.clear();
    for (std::size_t k = 0; k < found_.count; ++k) {
        const std::uint8_t a = found_.arrays[k];
        if (a >= kArraysPerController)
            continue;
        // The item's disk field carries an array index here. For found arrays 1 and 3, combo index
        // 0 stands for array 1 and combo index 1 for array 3.
        items_.push_back({ArrayName(controller().arrays[a]), a});
    }
    view_.fillCombo(items_);
    // The selection goes back to the first item on every refill, also when the combo receives the
    // focus. The chosen option is left as it is.
    comboSel_ = 0;
    if (!items_.empty()) {
        selectedArray_ = items_.front().disk;
        view_.setText(nonsync_ctl::kMembers, memberText(selectedArray_));
    }
}

std::string NonSyncOption::memberText(int array) const {
    const ControllerRecord& c = controller();
    const ArrayRecord& r = c.arrays[static_cast<std::size_t>(array)];
    std::string lines;
    for (int k = 0; k < r.presentMembers && k < kMembersPerArray; ++k) {
        const std::uint8_t d = r.members[static_cast<std::size_t>(k)].diskIndex;
        if (d >= kDisksPerController)
            continue;
        const DiskRecord& disk = c.disks[d];
        // The length is bounded by the field, since the model text may fill it without a
        // terminating zero.
        const std::string model(disk.model.data(), ::strnlen(disk.model.data(), disk.model.size()));
        // Ports are shown counted from 1: port 0 reads SATA-1. The mask keeps the index into the
        // port table within 0 to 3.
        if (c.family == 4 && c.ports[disk.port & 3].pmAttached != 0)
            lines += FormatText(text::kOptionMemberLinePm, model.c_str(), disk.port + 1,
                                disk.subport + 1);
        else
            lines += FormatText(text::kOptionMemberLine, model.c_str(), disk.port + 1);
    }
    return lines;
}

void NonSyncOption::chooseOption(int option) {
    if (option < kChooseSync || option > kChooseClear)
        return;
    option_ = option;
    showStatement();
}

void NonSyncOption::comboSelected(int index) {
    // Choosing the current item again changes nothing, so the radio already set stays.
    if (index == comboSel_ || index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return;
    comboSel_ = index;
    // The option has to be chosen anew for another array, so a choice made for one is not carried
    // over to the next.
    view_.clearRadios();
    option_ = kChooseNone;
    showStatement();
    selectedArray_ = items_[static_cast<std::size_t>(index)].disk;
    view_.setText(nonsync_ctl::kMembers, memberText(selectedArray_));
}

MsgAnswer NonSyncOption::ask(const std::string& text, const char* caption, MsgButtons buttons,
                             MsgIcon icon) {
    return view_.showMessage({text, caption, buttons, icon, view_.owner()});
}

void NonSyncOption::ok() {
    if (ended_)
        return;
    // With an empty list the selection keeps its last value, and the range check in each of the
    // three ways decides whether it can be used.
    if (static_cast<std::size_t>(comboSel_) < items_.size())
        selectedArray_ = items_[static_cast<std::size_t>(comboSel_)].disk;
    switch (option_) {
    case kChooseSync:
        synchronise();
        break;
    case kChooseDegrade:
        degrade();
        break;
    case kChooseClear:
        clear();
        break;
    default:
        ask(text::kSelectOption, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
        break;
    }
}

void NonSyncOption::synchronise() {
    if (selectedArray_ >= kArraysPerController) {
        ask(text::kCannotSynchronize, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
        return;
    }
    SyncPairs pairs;
    if (!PickSyncPairs(inventory_, controller_, selectedArray_, pairs)) {
        ask(text::kCannotSynchronize, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
        return;
    }
    const std::optional<ArrayIdentity> shown =
        ArrayIdentityOf(inventory_, controller_, selectedArray_);
    // False leaves the marks alone; the list is then unchanged and the dialog stays open with its
    // combo refilled.
    if (view_.runSynchronize(selectedArray_, pairs)) {
        // The dialog's questions were open meanwhile: clear the array they were about.
        if (const auto slot = confirmedSlot(shown)) {
            ClearNonSync(inventory_, controller_, *slot);
            RecheckAfterChange(inventory_);
        }
    }
    // The recheck above can reach the main window's check, which rewrites this list; the count is
    // therefore read only now.
    if (found_.count != 0)
        fillCombo();
    else
        end();
}

void NonSyncOption::degrade() {
    if (selectedArray_ >= kArraysPerController)
        return;
    const ArrayRecord& r = controller().arrays[static_cast<std::size_t>(selectedArray_)];
    // Type and name are taken before the question, and the record is not read again after it: by
    // then this slot may hold another array.
    const bool raid01 = r.type == 4;
    const std::string name = ArrayName(r);
    const std::optional<ArrayIdentity> shown =
        ArrayIdentityOf(inventory_, controller_, selectedArray_);
    if (ask(FormatText(raid01 ? text::kDegradeRaid01Confirm : text::kDegradeRaid1Confirm,
                       name.c_str()),
            text::kConfirmingCaption, MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes)
        return;
    const std::optional<int> slot = confirmedSlot(shown);
    if (!slot)
        return;
    // The slot found after the question is used, not the selected one. If the array moved from
    // slot 0 to slot 1 meanwhile, slot 1 is changed.
    const ChangeResult result =
        raid01 ? DegradeArray(inventory_, controller_, *slot, view_.owner())
               : DeleteArray(inventory_, controller_, *slot, true, view_.owner());
    // Any other result leaves the dialog open, with no timer started, so another option can be
    // chosen.
    if (result != ChangeResult::Applied)
        return;
    reloadFlag_ = false;
    timers_->startTimer(kNonSyncReloadTimer, std::chrono::milliseconds(1000));
}

void NonSyncOption::clear() {
    if (selectedArray_ >= kArraysPerController)
        return;
    const std::string name =
        ArrayName(controller().arrays[static_cast<std::size_t>(selectedArray_)]);
    const std::optional<ArrayIdentity> shown =
        ArrayIdentityOf(inventory_, controller_, selectedArray_);
    if (ask(FormatText(text::kClearConfirm, name.c_str(), name.c_str()), text::kConfirmingCaption,
            MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes)
        return;
    const std::optional<int> slot = confirmedSlot(shown);
    if (!slot)
        return;
    ClearNonSync(inventory_, controller_, *slot);
    RecheckAfterChange(inventory_);
    if (found_.count != 0)
        fillCombo();
    else
        end();
}

// An identity that could not be taken before the question counts as an array that is gone, and
// gives the same message.
std::optional<int> NonSyncOption::confirmedSlot(const std::optional<ArrayIdentity>& shown) {
    const std::optional<int> slot = shown ? FindConfirmedArray(inventory_, *shown) : std::nullopt;
    if (!slot)
        ask(kTargetsChanged, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
    return slot;
}

void NonSyncOption::onTimer(TimerId id) {
    if (id != kNonSyncReloadTimer)
        return;
    reloadFlag_ = refreshAfterChange_(controller_);
    // The timer is left running after a failed reload, so the reload is tried again on a later
    // tick.
    if (!reloadFlag_)
        return;
    timers_->stopTimer(kNonSyncReloadTimer);
    end();
}

void NonSyncOption::end() {
    if (ended_)
        return;
    // Set before the view is told, so that a call arriving while the dialog ends returns at once.
    ended_ = true;
    view_.endDialog();
}

void NonSyncOption::destroy() {
    if (destroyed_)
        return;
    // Set before the message below, which is modal, so a second call made meanwhile does not show
    // it twice.
    destroyed_ = true;
    timers_->stopTimer(kNonSyncReloadTimer);
    if (found_.count != 0)
        ask(text::kPopUpAgain, kProgramCaption, MsgButtons::Ok, MsgIcon::None);
}

bool NonSyncCheck::Check(int controller) {
    if (controller < 0 || controller >= inventory_.controllerCount)
        return false;
    // The qualified name is needed: unqualified, the call would find the member CheckNonSync,
    // which hides the free function.
    return kov::CheckNonSync(inventory_, controller, found_, &port_);
}

} // namespace kov
