#pragma once
// The sheet's page of array creation.
#include "library/RaidInventory.h"

#include <QWidget>

namespace kov {

class CCreateRaid final : public QWidget {
public:
    explicit CCreateRaid(RaidInventory& inventory, QWidget* parent = nullptr);

private:
    [[maybe_unused]] RaidInventory& inventory_; // filled in with the page
};

} // namespace kov
