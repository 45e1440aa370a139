#pragma once
// The sheet's page of deleting, degrading and rebuilding arrays.
#include "library/RaidInventory.h"

#include <QWidget>

namespace kov {

class DeleteRaid final : public QWidget {
public:
    explicit DeleteRaid(RaidInventory& inventory, QWidget* parent = nullptr);

private:
    [[maybe_unused]] RaidInventory& inventory_; // filled in with the page
};

} // namespace kov
