#pragma once
// The NCQ setting of the two ports of an R4 controller whose ports have no power management.
#include "library/RaidInventory.h"
#include "platform/Registry.h"

#include <QDialog>

namespace kov {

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
