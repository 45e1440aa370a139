/*
 * Lets the user pick one of two ports and turn its native command queuing on or off. A port radio
 * leads to choosePort(), which reads that port's record of the selected controller and opens or
 * closes the setting controls. Enable and Disable lead to chooseNcq(), and the button leads to
 * apply(), which hands port_ and ncq_ to ApplyPortChange(). The constructor and apply() both end
 * in reset(), so the dialog starts, and is left after a change, with no port chosen.
 */
#include "raid/pages/qt/NCQSet.h"

#include "raid/pages/SataSettings.h"
#include "raid/pages/qt/ControlTable.h"
#include "raid/pages/qt/PageControls.h"
#include "widgets/StyledLabel.h"

#include <QRadioButton>

namespace kov {
namespace {

using K = ControlKind;
using namespace ncq_ctl;

// Dialog 177.
constexpr ControlSpec kControls[] = {
    {kPortLabel, K::Label, "[ Select one Port radio to set NCQ Capable]", 10, 8, 210, 10},
    {kPortRadios[0], K::Radio, "Port 1", 22, 22, 44, 10},
    {kPortRadios[1], K::Radio, "Port 2", 80, 22, 44, 10},
    {kMultiplierLabel, K::Label, "* Port Mutiplier Attaced and Subport numbers", 10, 40, 210, 10},
    {-1, K::Text, "Port Mutiplier Attached : ", 22, 54, 96, 10},
    {kPmAttached, K::Label, "-", 120, 54, 40, 10},
    {-1, K::Text, "SubPort Numbers : ", 22, 67, 96, 10},
    {kSubports, K::Label, "-", 120, 67, 40, 10},
    {kNcqLabel, K::Label, "* Native Command Queuing Setting", 10, 86, 210, 10},
    {kEnable, K::Radio, "Enable", 22, 101, 44, 10},
    {kDisable, K::Radio, "Disable", 80, 101, 44, 10},
    {kApply, K::Button, "Change Setting", 150, 98, 70, 15},
    {kNote, K::Label, "<NOTE>  Power management  NOT supported.", 10, 124, 210, 10},
};

} // namespace

NCQSet::NCQSet(RaidInventory& inventory, Registry& registry, QWidget* parent)
    : QDialog(parent), inventory_(inventory), registry_(registry) {
    setObjectName("NCQSet");
    setWindowTitle("SATA II Feature Setting");
    // The controls must exist before the code below runs: control() finds them by objectName and
    // gives null for an id it can't find, which these calls would dereference.
    BuildControls(*this, 230, 142, kControls);
    for (int id : {kPortLabel, kMultiplierLabel, kNcqLabel})
        control<StyledLabel>(*this, id)->setTextColour(QColor(0, 0, 255), false);
    control<StyledLabel>(*this, kNote)->setTextColour(fromColorRef(0x3135DD), false);
    for (int id : {kPmAttached, kSubports}) {
        auto* label = control<StyledLabel>(*this, id);
        label->setBold(true, false);
        label->setFont("Comic Sans MS", 8, false);
        label->setTextColour(fromColorRef(0x3135DD), false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    connectRadio(*this, kPortRadios[0], [this] { choosePort(0); });
    connectRadio(*this, kPortRadios[1], [this] { choosePort(1); });
    connectRadio(*this, kEnable, [this] { chooseNcq(1); });
    connectRadio(*this, kDisable, [this] { chooseNcq(0); });
    connectButton(*this, kApply, [this] { apply(); });
    reset();
}

void NCQSet::reset() {
    // 255 means that no port is chosen, which apply() tests for; the ports themselves are 0 and 1.
    port_ = 255;
    ncq_ = 0;
    for (int id : {kEnable, kDisable, kApply})
        control(*this, id)->setEnabled(false);
    for (int id : {kPortRadios[0], kPortRadios[1], kEnable, kDisable})
        control<QRadioButton>(*this, id)->setChecked(false);
    control<StyledLabel>(*this, kPmAttached)->setText("-");
    control<StyledLabel>(*this, kSubports)->setText("-");
}

void NCQSet::choosePort(int port) {
    port_ = port;
    // With two ports, 1 - port is the other one: choosing port 0 clears radio 1, choosing port 1
    // clears radio 0.
    control<QRadioButton>(*this, kPortRadios[1 - port])->setChecked(false);
    const auto info = PortInformationOf(inventory_, port, owner());
    if (!info) {
        for (int id : {kEnable, kDisable, kApply})
            control(*this, id)->setEnabled(false);
        return;
    }
    control<StyledLabel>(*this, kPmAttached)->setText(QString::fromStdString(info->pmAttached));
    control<StyledLabel>(*this, kSubports)->setText(QString::fromStdString(info->subports));
    const PortRecord& p = inventory_.controllers[inventory_.selectedController].ports[port];
    // Both 0 and 0xFF count as not supported; other values open the controls.
    const bool supported = p.ncqSupported != 0 && p.ncqSupported != 0xFF;
    for (int id : {kEnable, kDisable, kApply})
        control(*this, id)->setEnabled(supported);
    if (supported) {
        // An NCQEnable of 0xFF is taken as off, like 0, so ncq_ becomes 1 or 0 and exactly one of
        // the two radios ends up checked.
        ncq_ = p.NCQEnable != 0 && p.NCQEnable != 0xFF ? 1 : 0;
        control<QRadioButton>(*this, kEnable)->setChecked(ncq_ == 1);
        control<QRadioButton>(*this, kDisable)->setChecked(ncq_ == 0);
        return;
    }
    ncq_ = 0;
    control<QRadioButton>(*this, kEnable)->setChecked(false);
    control<QRadioButton>(*this, kDisable)->setChecked(false);
    inventory_.services().messageBox.show(
        {"Port " + std::to_string(port + 1) + " can't support NCQ.", kProgramCaption,
         MsgButtons::Ok, MsgIcon::None, owner()});
}

void NCQSet::chooseNcq(int choice) {
    ncq_ = choice;
    // connectRadio() has already checked the clicked radio, so only its counterpart has to be
    // cleared.
    control<QRadioButton>(*this, choice ? kDisable : kEnable)->setChecked(false);
}

void NCQSet::apply() {
    if (port_ == 255) {
        inventory_.services().messageBox.show({"Please Select one port to treat.", kProgramCaption,
                                               MsgButtons::Ok, MsgIcon::None, owner()});
        return;
    }
    // Closed before the change starts, so a further click can't begin another one while
    // ApplyPortChange() runs.
    control(*this, kApply)->setEnabled(false);
    // Only ncq is filled in; the other members keep the defaults of SataChoices.
    SataChoices choices;
    choices.ncq = ncq_;
    ApplyPortChange(inventory_, registry_, port_, choices, owner());
    reset();
}

} // namespace kov
