#pragma once
// The NCQ setting of the two ports of an R4 controller whose ports have no power management.
#include "library/RaidInventory.h"
#include "platform/Registry.h"

#include <QDialog>

namespace kov {

// The dialog's controls (their ids are their objectNames).
namespace ncq_ctl {
inline constexpr int kPortLabel = 1097;
inline constexpr int kPortRadios[2] = {1085, 1086}; // "Port 1", "Port 2"
inline constexpr int kMultiplierLabel = 1101;
inline constexpr int kPmAttached = 1095;
inline constexpr int kSubports = 1096;
inline constexpr int kNcqLabel = 1102;
inline constexpr int kEnable = 1021;
inline constexpr int kDisable = 1022;
inline constexpr int kApply = 1; // "Change Setting"
inline constexpr int kNote = 1098;
} // namespace ncq_ctl

class NCQSet final : public QDialog {
public:
    NCQSet(RaidInventory& inventory, Registry& registry, QWidget* parent = nullptr);

    int chosenPort() const { return port_; }
    int ncqChoice() const { return ncq_; }

private:
    void reset();
    void choosePort(int port);
    void chooseNcq(int choice);
    void apply();
    MsgOwner owner() const { return this; }

    RaidInventory& inventory_;
    Registry& registry_;
    int port_ = 255;
    int ncq_ = 0;
};

} // namespace kov
