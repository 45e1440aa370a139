#pragma once
// Dialog units to pixels, from the dialog font's metrics: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height. Every size given in
// dialog units goes through here.
#include <QFont>
#include <QRect>

namespace kov {

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

    int x(int units) const { return mulDiv(units, baseX_, 4); }
    int y(int units) const { return mulDiv(units, baseY_, 8); }
    QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    QSize size(int width, int height) const { return {x(width), y(height)}; }
    int baseX() const { return baseX_; }
    int baseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};

} // namespace kov
