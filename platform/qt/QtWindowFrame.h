#pragma once
// How this program's dialogs sit on the desktop: which title-bar buttons they ask for, their
// fixed size, the width their title needs, and where a window without an owner opens.
class QString;
class QWidget;

namespace kov {

// A title with the system menu and, when `closable`, the close button; no minimise or
// maximise button, which a dialog of fixed content has no use for.
void setDialogFrame(QWidget& window, bool closable = true);

// Right before a dialog is first shown: its size is fixed to its contents (the window manager
// then neither resizes nor maximises it), and a dialog without an owner is placed centred.
void settleDialog(QWidget& dialog);

// The width a title bar needs to show `title` whole: the text in the desktop's font made bold,
// as window managers draw titles, and room for the window's icon, three buttons and the frame.
int titleBarWidth(const QString& title);
// Makes `dialog` at least as wide as its title bar needs (before it is first shown).
void fitTitle(QWidget& dialog);

// Centres a window without an owner on its screen at its present size, as a position of its
// own: a window manager left to place it centres it over whatever else the program shows, or
// puts it in a corner.
void placeCentred(QWidget& window);

} // namespace kov
