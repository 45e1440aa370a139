#pragma once
// The sheet's page of device information: controllers, device trees and their property lists.
#include "library/RaidInventory.h"

#include <QWidget>

namespace kov {

class ViewInfo final : public QWidget {
public:
    explicit ViewInfo(RaidInventory& inventory, QWidget* parent = nullptr);

private:
    [[maybe_unused]] RaidInventory& inventory_; // filled in with the page
};

} // namespace kov
