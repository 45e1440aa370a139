#pragma once
// The About window (dialog 100): modeless, without owner, the program icon and the version.
#include <QDialog>

namespace kov {

class About final : public QDialog {
public:
    About();
};

} // namespace kov
