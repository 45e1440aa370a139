#include "raid/pages/qt/ViewInfo.h"

#include "raid/pages/qt/PageFrame.h"

namespace kov {

ViewInfo::ViewInfo(RaidInventory& inventory, QWidget* parent)
    : QWidget(parent), inventory_(inventory) {
    setUpPage(*this, 129, QStringLiteral("Device Information View"), 481, 311);
}

} // namespace kov
