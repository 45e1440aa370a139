#pragma once
// The About window (dialog 100): modeless, without owner, the program icon and the version.
#include <QDialog>

namespace kov {

// The window's controls (their ids are their objectNames).
namespace about_ctl {
inline constexpr int kVersion = 1000;
inline constexpr int kOk = 1;
} // namespace about_ctl

class About final : public QDialog {
public:
    About();
};

} // namespace kov
