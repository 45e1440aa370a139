#include "raid/pages/qt/CCreateRaid.h"

#include "raid/pages/qt/PageFrame.h"

namespace kov {

CCreateRaid::CCreateRaid(RaidInventory& inventory, QWidget* parent)
    : QWidget(parent), inventory_(inventory) {
    setUpPage(*this, 130, QStringLiteral("Create Raid"), 480, 306);
}

} // namespace kov
