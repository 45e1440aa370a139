#include "raid/pages/qt/DeleteRaid.h"

#include "raid/pages/qt/PageFrame.h"

namespace kov {

DeleteRaid::DeleteRaid(RaidInventory& inventory, QWidget* parent)
    : QWidget(parent), inventory_(inventory) {
    setUpPage(*this, 157, QStringLiteral("Delete / Rebuild  Raid"), 480, 306);
}

} // namespace kov
