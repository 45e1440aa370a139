#pragma once
// The pictures behind the resource numbers of the two programs (resources/kov.qrc is the
// table: ":/raid/N", ":/swapwatch/N"). All are SVG, drawn at whatever size is asked for.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kov {

enum class ResourceSet { Raid, Swapwatch };

// ":/raid/148" and the like; empty when the set has no such number.
QString resourcePath(ResourceSet set, int number);
// The icon for windows and the tray (rendered sharp at every size).
QIcon resourceIcon(ResourceSet set, int number);
// A bitmap of the given size (tree and list images), transparent where nothing is drawn.
QPixmap resourcePixmap(ResourceSet set, int number, QSize size);

} // namespace kov
