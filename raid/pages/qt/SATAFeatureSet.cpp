/*
 * Edits the NCQ and power management modes of one port, with a timer for each of the two software
 * modes. choosePort() reads the port's record, opens what the port supports, loads choices_ and
 * has showChoices() draw it. Each mode radio goes through pressRadio(), which changes choices_ and
 * redraws the radios. Typed timer values live only in their fields until apply() checks them into
 * a copy of choices_ and passes that to ApplyPortChange(). The table kModes ties each mode's
 * radios to its member of SataChoices, and reset() brings the dialog back to having no port
 * chosen.
 */
#include "raid/pages/qt/SATAFeatureSet.h"

#include "raid/pages/qt/ControlTable.h"
#include "raid/pages/qt/PageControls.h"
#include "widgets/StyledLabel.h"

#include <QLineEdit>
#include <QRadioButton>

namespace kov {
namespace {

using K = ControlKind;
using namespace feature_ctl;

// Each mode's Enable and Disable radio.
struct ModeRadios {
    // Control ids of the two radios, as control() and connectRadio() take them.
    int enable, disable;
    // What pressRadio() passes to ApplySataRadio() when the matching radio is clicked.
    SataRadio on, off;
    // The mode's member of SataChoices; a value of 1 shows as Enable, anything else as Disable.
    int SataChoices::*choice;
};
// The order matters: choosePort() treats entry 0 as NCQ and entries 1 to 4 as the power management
// modes, and showChoices() asks entry 1 whether power management is open. A new mode needs those
// loop bounds changed as well.
constexpr ModeRadios kModes[] = {
    {kNcqEnable, kNcqDisable, SataRadio::NcqEnable, SataRadio::NcqDisable, &SataChoices::ncq},
    {kHwPartialEnable, kHwPartialDisable, SataRadio::HwPartialEnable, SataRadio::HwPartialDisable,
     &SataChoices::hwPartial},
    {kHwSlumberEnable, kHwSlumberDisable, SataRadio::HwSlumberEnable, SataRadio::HwSlumberDisable,
     &SataChoices::hwSlumber},
    {kSwPartialEnable, kSwPartialDisable, SataRadio::SwPartialEnable, SataRadio::SwPartialDisable,
     &SataChoices::swPartial},
    {kSwSlumberEnable, kSwSlumberDisable, SataRadio::SwSlumberEnable, SataRadio::SwSlumberDisable,
     &SataChoices::swSlumber},
};

// Dialog 163.
constexpr ControlSpec kControls[] = {
    {kPortLabel, K::Label, "[ Select one Port radio to set Power Management and NCQ ]", 10, 8, 250,
     11},
    {kPortRadios[0], K::Radio, "Port 1", 22, 23, 44, 10},
    {kPortRadios[1], K::Radio, "Port 2", 80, 23, 44, 10},
    {kPortRadios[2], K::Radio, "Port 3", 138, 23, 44, 10},
    {kPortRadios[3], K::Radio, "Port 4", 196, 23, 44, 10},
    {kMultiplierLabel, K::Label, "* Port Mutiplier Attaced and Subport numbers", 10, 40, 250, 11},
    {-1, K::Text, "Port Mutiplier Attached : ", 22, 55, 96, 10},
    {kPmAttached, K::Label, "-", 120, 55, 40, 10},
    {-1, K::Text, "SubPort Numbers : ", 22, 68, 96, 10},
    {kSubports, K::Label, "-", 120, 68, 40, 10},
    {kSettingLabel, K::Label, "* Power Management and NCQ Setting", 10, 86, 250, 11},
    {-1, K::Text, "Native Command Queuing : ", 22, 102, 96, 10},
    {kNcqEnable, K::Radio, "Enable", 120, 102, 42, 10},
    {kNcqDisable, K::Radio, "Disable", 166, 102, 42, 10},
    {-1, K::Text, "Hardware Init Power Management", 22, 118, 200, 10},
    {-1, K::Text, "Partial ", 34, 131, 40, 10},
    {kHwPartialEnable, K::Radio, "Enable", 120, 131, 42, 10},
    {kHwPartialDisable, K::Radio, "Disable", 166, 131, 42, 10},
    {-1, K::Text, "Slumber", 34, 144, 40, 10},
    {kHwSlumberEnable, K::Radio, "Enable", 120, 144, 42, 10},
    {kHwSlumberDisable, K::Radio, "Disable", 166, 144, 42, 10},
    {-1, K::Text, "Software Init Power Management", 22, 160, 200, 10},
    {-1, K::Text, "Partial ", 34, 173, 40, 10},
    {kSwPartialEnable, K::Radio, "Enable", 80, 173, 42, 10},
    {kSwPartialDisable, K::Radio, "Disable", 124, 173, 42, 10},
    {kPartialTimer, K::Edit, "0", 170, 171, 24, 13},
    {-1, K::Text, "0 ~ 60 sec.", 198, 173, 50, 10},
    {-1, K::Text, "Slumber", 34, 188, 40, 10},
    {kSwSlumberEnable, K::Radio, "Enable", 80, 188, 42, 10},
    {kSwSlumberDisable, K::Radio, "Disable", 124, 188, 42, 10},
    {kSlumberTimer, K::Edit, "0", 170, 186, 24, 13},
    {-1, K::Text, "0 ~ 60 sec.", 198, 188, 50, 10},
    {kOk, K::Button, "OK", 196, 206, 60, 15},
};

} // namespace

SATAFeatureSet::SATAFeatureSet(RaidInventory& inventory, Registry& registry, QWidget* parent)
    : QDialog(parent), inventory_(inventory), registry_(registry) {
    setObjectName("SATAFeatureSet");
    setWindowTitle("SATA II Feature Setting");
    BuildControls(*this, 266, 228, kControls);
    for (int id : {kPortLabel, kMultiplierLabel, kSettingLabel}) {
        auto* label = control<StyledLabel>(*this, id);
        label->setBold(true, false);
        label->setFont("Times New Roman", 10, false);
        label->setTextColour(QColor(0, 0, 255), false);
    }
    for (int id : {kPmAttached, kSubports}) {
        auto* label = control<StyledLabel>(*this, id);
        label->setBold(true, false);
        label->setFont("Comic Sans MS", 8, false);
        label->setTextColour(fromColorRef(0x3135DD), false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The radios of ports 3 and 4 are hidden but still exist, because the loops over kPortRadios
    // here, in reset() and in choosePort() look up all four.
    control(*this, kPortRadios[2])->hide();
    control(*this, kPortRadios[3])->hide();
    for (int p = 0; p < 4; ++p)
        connectRadio(*this, kPortRadios[p], [this, p] { choosePort(p); });
    for (const ModeRadios& mode : kModes) {
        // The handlers copy the radio value out of the table entry, as the loop's reference is
        // gone by the time of a click.
        connectRadio(*this, mode.enable, [this, on = mode.on] { pressRadio(on); });
        connectRadio(*this, mode.disable, [this, off = mode.off] { pressRadio(off); });
    }
    connectButton(*this, kOk, [this] { apply(); });
    reset();
}

// Closes the mode radios, the timer fields and the OK button, but leaves check marks, texts and
// the port radios alone, so another port can still be chosen.
void SATAFeatureSet::disableAll() {
    for (const ModeRadios& mode : kModes) {
        control(*this, mode.enable)->setEnabled(false);
        control(*this, mode.disable)->setEnabled(false);
    }
    for (int id : {kPartialTimer, kSlumberTimer, kOk})
        control(*this, id)->setEnabled(false);
}

// Returns to the state without a port: 255 in port_, default choices, nothing checked and
// everything but the port radios closed. The constructor and a finished apply() both rely on it.
void SATAFeatureSet::reset() {
    port_ = 255;
    choices_ = SataChoices{};
    disableAll();
    for (const ModeRadios& mode : kModes) {
        control<QRadioButton>(*this, mode.enable)->setChecked(false);
        control<QRadioButton>(*this, mode.disable)->setChecked(false);
    }
    for (int id : kPortRadios)
        control<QRadioButton>(*this, id)->setChecked(false);
    control<StyledLabel>(*this, kPmAttached)->setText("-");
    control<StyledLabel>(*this, kSubports)->setText("-");
    control<QLineEdit>(*this, kPartialTimer)->setText("0");
    control<QLineEdit>(*this, kSlumberTimer)->setText("0");
}

void SATAFeatureSet::choosePort(int port) {
    port_ = port;
    for (int p = 0; p < 4; ++p)
        control<QRadioButton>(*this, kPortRadios[p])->setChecked(p == port);
    const auto info = PortInformationOf(inventory_, port, owner());
    // Without port information the settings and OK are closed, so no click can apply a change to
    // this port.
    if (!info) {
        disableAll();
        return;
    }
    control<StyledLabel>(*this, kPmAttached)->setText(QString::fromStdString(info->pmAttached));
    control<StyledLabel>(*this, kSubports)->setText(QString::fromStdString(info->subports));

    const PortRecord& p = inventory_.controllers[inventory_.selectedController].ports[port];
    // For both support fields, 0 and 0xFF mean no support.
    const bool ncq = p.ncqSupported != 0 && p.ncqSupported != 0xFF;
    const bool pm = p.pmSupported != 0 && p.pmSupported != 0xFF;
    // Everything is closed first, so that only what this port supports is opened again, whatever
    // the previous port had open.
    disableAll();
    control(*this, kModes[0].enable)->setEnabled(ncq);
    control(*this, kModes[0].disable)->setEnabled(ncq);
    for (int m = 1; m < 5; ++m) {
        control(*this, kModes[m].enable)->setEnabled(pm);
        control(*this, kModes[m].disable)->setEnabled(pm);
    }
    // Opened for now; it is closed again further down if the port supports neither NCQ nor power
    // management.
    control(*this, kOk)->setEnabled(true);

    const SataChoices ofPort = ChoicesOfPort(p);
    // Only supported settings are taken from the port. With NCQ alone, choices_ holds the defaults
    // plus the port's ncq; with power management alone, it holds all of the port's choices but
    // with ncq set back to 0; with both, it equals ofPort.
    choices_ = SataChoices{};
    if (ncq)
        choices_.ncq = ofPort.ncq;
    if (pm) {
        choices_ = ofPort;
        if (!ncq)
            choices_.ncq = 0;
    }
    // Must come after the radios are opened or closed above, because showChoices() decides about
    // the timer fields from the enabled state of a power management radio.
    showChoices();
    // showChoices() checks one radio in every pair, Disable if the mode isn't on. An unsupported
    // mode should show neither, so its pair is cleared afterwards.
    if (!ncq) {
        control<QRadioButton>(*this, kModes[0].enable)->setChecked(false);
        control<QRadioButton>(*this, kModes[0].disable)->setChecked(false);
    }
    if (!pm) {
        for (int m = 1; m < 5; ++m) {
            control<QRadioButton>(*this, kModes[m].enable)->setChecked(false);
            control<QRadioButton>(*this, kModes[m].disable)->setChecked(false);
        }
        control(*this, kPartialTimer)->setEnabled(false);
        control(*this, kSlumberTimer)->setEnabled(false);
        if (!ncq) {
            control(*this, kOk)->setEnabled(false);
            // Port indexes start at 0 and the captions at 1, so index 1 is reported as "Port 2".
            inventory_.services().messageBox.show(
                {"Port " + std::to_string(port + 1) + " can't support NCQ and Power management.",
                 kProgramCaption, MsgButtons::Ok, MsgIcon::None, owner()});
        }
    }
}

// Radios and timer fields follow the choices; a field is open while its software mode is on.
void SATAFeatureSet::showChoices() {
    for (const ModeRadios& mode : kModes) {
        const bool on = choices_.*mode.choice == 1;
        control<QRadioButton>(*this, mode.enable)->setChecked(on);
        control<QRadioButton>(*this, mode.disable)->setChecked(!on);
    }
    auto* partial = control<QLineEdit>(*this, kPartialTimer);
    auto* slumber = control<QLineEdit>(*this, kSlumberTimer);
    partial->setText(QString::number(choices_.partialTimer));
    slumber->setText(QString::number(choices_.slumberTimer));
    // The first power management radio stands for all four, since choosePort() opens and closes
    // them together.
    const bool pmEnabled = control(*this, kModes[1].enable)->isEnabled();
    // A timer can be typed only if the port supports power management and the software mode it
    // belongs to is on.
    partial->setEnabled(pmEnabled && choices_.swPartial == 1);
    slumber->setEnabled(pmEnabled && choices_.swSlumber == 1);
}

// Lets ApplySataRadio() update choices_, then redraws all five pairs, so a change to another mode
// would show too. It doesn't call showChoices(), which would overwrite a typed timer with the
// stored one: with 10 stored and 25 typed, pressing an NCQ radio leaves 25 in an open field.
void SATAFeatureSet::pressRadio(SataRadio radio) {
    ApplySataRadio(choices_, radio);
    for (const ModeRadios& mode : kModes) {
        const bool on = choices_.*mode.choice == 1;
        control<QRadioButton>(*this, mode.enable)->setChecked(on);
        control<QRadioButton>(*this, mode.disable)->setChecked(!on);
    }
    // A field opens with its software mode and keeps what was typed; a mode turned off shows
    // "0" and closes its field.
    for (auto [field, on] : {std::pair{kPartialTimer, choices_.swPartial},
                             std::pair{kSlumberTimer, choices_.swSlumber}}) {
        auto* edit = control<QLineEdit>(*this, field);
        // With swPartial 0 and swSlumber 1, the partial field goes to "0" and closes, while the
        // slumber field keeps its text and stays open.
        if (on != 1)
            edit->setText("0");
        edit->setEnabled(on == 1);
    }
}

void SATAFeatureSet::apply() {
    MessageBox& box = inventory_.services().messageBox;
    if (port_ == 255) {
        box.show({"Please Select one port to treat.", kProgramCaption, MsgButtons::Ok,
                  MsgIcon::None, owner()});
        return;
    }
    const PortRecord& p = inventory_.controllers[inventory_.selectedController].ports[port_];
    // Works on a copy, so a refused timer leaves choices_ as it was and the user can correct the
    // field and press OK again.
    SataChoices choices = choices_;
    if (p.pmSupported != 0 && p.pmSupported != 0xFF) {
        for (auto [field, timer] : {std::pair{kPartialTimer, &SataChoices::partialTimer},
                                    std::pair{kSlumberTimer, &SataChoices::slumberTimer}}) {
            auto* edit = control<QLineEdit>(*this, field);
            // A returned value is the message to show. The partial timer is checked first, and the
            // first refusal ends the attempt before anything is applied.
            if (auto refusal = CheckTimerField(edit->text().toStdString(), choices.*timer)) {
                box.show(
                    {*refusal, kProgramCaption, MsgButtons::Ok, MsgIcon::Exclamation, owner()});
                edit->setFocus();
                // With the text selected, the next typing replaces the refused value.
                edit->selectAll();
                return;
            }
        }
    } else {
        // Without power management the timers have no meaning, so the fields aren't read and both
        // go out as 0.
        choices.partialTimer = 0;
        choices.slumberTimer = 0;
    }
    // Closed before the change starts, so a further click can't begin a second one meanwhile.
    control(*this, kOk)->setEnabled(false);
    ApplyPortChange(inventory_, registry_, port_, choices, owner());
    // A port has to be chosen again before the next change, which also reads its record afresh.
    reset();
}

} // namespace kov
