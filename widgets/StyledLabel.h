#pragma once
// A static text the program paints itself: its own font, text and background colours and
// margins, or an icon instead of the text. The label's alignment stands for the static
// control's style: horizontal centre, else right, else left; vertical centre means a single,
// vertically centred line, otherwise the text is word-wrapped from the top.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>

#include <cstdint>

namespace kov {

// A Windows COLORREF (0x00BBGGRR) as the pages' colours are given.
QColor fromColorRef(std::uint32_t colorRef);

class StyledLabel : public QLabel {
public:
    // Takes over a static text: copies the font the control reports, left and top aligned.
    explicit StyledLabel(const QString& text = {}, QWidget* parent = nullptr);

    using QLabel::setFont;
    // From the control's (dialog) font when faceName is empty, else from faceName alone (at
    // most 31 characters); pixel height pointSize x vertical DPI / 72; weight from bold.
    void setFont(const QString& faceName, int pointSize, bool redraw);
    void setTextColour(const QColor& colour, bool redraw);
    // Stores bold and rebuilds the font from the control's (dialog) font.
    void setBold(bool bold, bool redraw);
    void setBackColour(const QColor& colour, bool redraw);
    // Shows the icon, centred at the system icon size, instead of the text.
    void setIcon(const QIcon& icon, bool redraw);
    void setMargins(int marginX, int marginY);

    const QFont& labelFont() const { return font_; }
    QColor textColour() const { return textColour_; }
    QColor backColour() const { return backColour_; }
    bool bold() const { return bold_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyWeight();
    void refresh(bool redraw);

    QFont font_;
    QColor textColour_;
    QColor backColour_;
    bool bold_ = false;
    int marginX_ = 0;
    int marginY_ = 0;
    QIcon icon_;
};

} // namespace kov
