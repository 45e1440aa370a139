/*
 * Gives a page its name, caption, font and fixed size; the font is set first because the size is
 * measured from it.
 */
#include "raid/pages/qt/PageFrame.h"

#include "widgets/DialogUnits.h"
#include "widgets/Fonts.h"

namespace kov {

void setUpPage(QWidget& page, int dialogResource, const QString& caption, int widthUnits,
               int heightUnits) {
    page.setObjectName(QString::number(dialogResource));
    page.setWindowTitle(caption);
    page.setFont(dialogFont());
    page.setFixedSize(DialogUnits(page.font()).size(widthUnits, heightUnits));
}

} // namespace kov
