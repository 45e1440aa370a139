#pragma once
// The monitor's About box: the program icon and its version line.
#include <QDialog>

namespace kov::swapwatch {

class MonitorAbout final : public QDialog {
public:
    explicit MonitorAbout(QWidget* parent = nullptr);
};

} // namespace kov::swapwatch
