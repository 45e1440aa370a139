/*
 * Declares a dialog that keeps one port number and one set of SATA choices and lets callers read
 * both.
 */
#pragma once
// Power management and NCQ settings of a port of an R4 controller.
#include "library/RaidInventory.h"
#include "platform/Registry.h"
#include "raid/pages/SataSettings.h"

#include <QDialog>

namespace kov {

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

    // Both references are held without ownership, so inventory and registry must outlive the
    // dialog.
    RaidInventory& inventory_;
    Registry& registry_;
    int port_ = 255;
    SataChoices choices_;
};

} // namespace kov
