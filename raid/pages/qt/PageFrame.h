#pragma once
// What every page of the sheet starts from: the dialog font, its caption (the tab's text), its
// dialog resource number as objectName and its size in dialog units.
#include <QString>
#include <QWidget>

namespace kov {

void setUpPage(QWidget& page, int dialogResource, const QString& caption, int widthUnits,
               int heightUnits);

} // namespace kov
