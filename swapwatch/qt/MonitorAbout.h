#pragma once
// The monitor's About box: the program icon and its version line.
#include <QDialog>

namespace kov::swapwatch {

namespace about {
inline constexpr int kDialog = 100;
inline constexpr int kVersionLine = 1000;
inline constexpr int kOk = 1;
} // namespace about

class MonitorAbout final : public QDialog {
public:
    explicit MonitorAbout(QWidget* parent = nullptr);
};

} // namespace kov::swapwatch
