#pragma once
// Font faces the programs name that this desktop lacks, mapped to metric-alike free faces
// through Qt's font substitution; and the dialog font of the windows.
#include <QFont>

namespace kov {

// "Comic Sans MS" -> Comic Neue, "Times New Roman" -> Liberation Serif, and the dialog faces
// ("MS Shell Dlg", "MS Sans Serif", "Arial") -> Liberation Sans. Call once after QApplication.
void installFontSubstitutions();

// The font of the dialogs and pages: "MS Shell Dlg" 8 point.
QFont dialogFont();

} // namespace kov
