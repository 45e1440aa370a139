/*
 * Declares the dialog for a port's NCQ and power management modes, along with the ids that its
 * control table and its lookups share. Callers construct it, run it and can read the chosen port
 * and choices; all changes come from clicks handled by the private methods.
 */
#pragma once
// Power management and NCQ settings of a port of an R4 controller.
#include "library/RaidInventory.h"
#include "platform/Registry.h"
#include "raid/pages/SataSettings.h"

#include <QDialog>

namespace kov {

// The dialog's controls (their ids are their objectNames).
namespace feature_ctl {
inline constexpr int kPortLabel = 1097;
inline constexpr int kPortRadios[4] = {1085, 1086, 1087, 1088}; // "Port 1" to "Port 4"
inline constexpr int kMultiplierLabel = 1093;
inline constexpr int kPmAttached = 1095;
inline constexpr int kSubports = 1096;
inline constexpr int kSettingLabel = 1094;
inline constexpr int kNcqEnable = 1021;
inline constexpr int kNcqDisable = 1022;
inline constexpr int kHwPartialEnable = 1013;
inline constexpr int kHwPartialDisable = 1014;
inline constexpr int kHwSlumberEnable = 1015;
inline constexpr int kHwSlumberDisable = 1016;
inline constexpr int kSwPartialEnable = 1017;
inline constexpr int kSwPartialDisable = 1018;
inline constexpr int kPartialTimer = 1091;
inline constexpr int kSwSlumberEnable = 1019;
inline constexpr int kSwSlumberDisable = 1020;
inline constexpr int kSlumberTimer = 1092;
inline constexpr int kOk = 1;
} // namespace feature_ctl

class SATAFeatureSet final : public QDialog {
public:
    SATAFeatureSet(RaidInventory& inventory, Registry& registry, QWidget* parent = nullptr);

    int chosenPort() const { return port_; }
    const SataChoices& choices() const { return choices_; }

private:
    void reset();
    void disableAll();
    void choosePort(int port);
    void pressRadio(SataRadio radio);
    void showChoices();
    void apply();
    MsgOwner owner() const { return this; }

    RaidInventory& inventory_;
    Registry& registry_;
    // Index of the chosen port, counted from 0; 255 means none, as at the start and after a
    // change.
    int port_ = 255;
    // The modes as last loaded or pressed. Its timers can lag behind the fields, whose text
    // apply() reads.
    SataChoices choices_;
};

} // namespace kov
