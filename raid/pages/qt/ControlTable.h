#pragma once
// A page or dialog built from its control table: one row per control with its id (the
// widget's objectName; -1 for static texts and group boxes without one), its kind, its text
// and its rectangle in dialog units, converted once from the dialog font.
#include <QWidget>

#include <span>

namespace kov {

enum class ControlKind {
    Text,     // static text (QLabel)
    Group,    // group box frame with its title, behind the controls it holds
    Label,    // styled label (StyledLabel)
    Icon,     // styled label that shows an icon
    Radio,    // radio button; the page keeps the choices, so no automatic exclusion
    Button,   // push button
    DropList, // drop-down list (QComboBox)
    List,     // list box (QListWidget)
    Edit,     // edit field (QLineEdit)
    ReadOnlyEdit,
    MultiEdit, // read-only multi-line edit (QPlainTextEdit)
    Tree,      // tree view (QTreeWidget, no header)
    ListView,  // two-column report list with full-row selection (QTreeWidget, flat)
};

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, w, h; // dialog units
};

// Sets the dialog font, sizes `page` to width × height dialog units and creates every control
// of `table` as a child of `page`, in table order (groups first, so they stay behind).
void BuildControls(QWidget& page, int width, int height, std::span<const ControlSpec> table);

} // namespace kov
