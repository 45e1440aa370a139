#pragma once
// Return and Escape do nothing in any window of the program, so no page or dialog is confirmed
// or closed by them. Message boxes are left alone: they run their own loop, where Return
// presses the default button.
#include <QObject>

namespace kov {

class KeySwallower final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kov
