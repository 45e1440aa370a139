/*
 * Registers replacement families with Qt's font substitution, which dialogFont() relies on: it
 * asks for a face by its Windows name and gets the substitute where that face is missing.
 */
#include "widgets/Fonts.h"

namespace kov {

void installFontSubstitutions() {
    QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
    QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                              QStringLiteral("Liberation Serif"));
    for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Arial"})
        QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
}

QFont dialogFont() {
    return QFont(QStringLiteral("MS Shell Dlg"), 8);
}

} // namespace kov
