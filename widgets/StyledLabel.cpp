/*
 * Paints a label entirely from its own stored font, colours, margins and icon. The setters store a
 * value and can repaint at once, and paintEvent reads them all afresh. Call order matters for the
 * font, because setFont keeps the stored bold flag while setBold discards an earlier face and
 * size.
 */
#include "widgets/StyledLabel.h"

#include "widgets/DialogUnits.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace kov {

QColor fromColorRef(std::uint32_t colorRef) {
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

StyledLabel::StyledLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), font_(QWidget::font()),
      textColour_(QApplication::palette().color(QPalette::ButtonText)),
      backColour_(QApplication::palette().color(QPalette::Button)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void StyledLabel::applyWeight() {
    font_.setWeight(bold_ ? QFont::Bold : QFont::Normal);
}

void StyledLabel::refresh(bool redraw) {
    // Without redraw the new value shows only at the next paint, so a run of changes can pass true
    // just on the last.
    if (redraw)
        repaint();
}

void StyledLabel::setFont(const QString& faceName, int pointSize, bool redraw) {
    if (faceName.isEmpty()) {
        font_ = QWidget::font();
    } else {
        font_ = QFont();
        font_.setFamily(faceName.left(31));
    }
    // At 96 DPI, 9 points become 9 x 96 / 72 = 12 pixels.
    font_.setPixelSize(mulDiv(pointSize, logicalDpiY(), 72));
    applyWeight();
    refresh(redraw);
}

void StyledLabel::setTextColour(const QColor& colour, bool redraw) {
    textColour_ = colour;
    refresh(redraw);
}

void StyledLabel::setBold(bool bold, bool redraw) {
    bold_ = bold;
    font_ = QWidget::font();
    applyWeight();
    refresh(redraw);
}

void StyledLabel::setBackColour(const QColor& colour, bool redraw) {
    backColour_ = colour;
    refresh(redraw);
}

void StyledLabel::setIcon(const QIcon& icon, bool redraw) {
    icon_ = icon;
    refresh(redraw);
}

// Requests no repaint, unlike the other setters.
void StyledLabel::setMargins(int marginX, int marginY) {
    marginX_ = marginX;
    marginY_ = marginY;
}

void StyledLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, backColour_);

    // A non-null icon suppresses the text; setting a null one brings it back.
    if (!icon_.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
        const QRect at(client.left() + (client.width() - size) / 2,
                       client.top() + (client.height() - size) / 2, size, size);
        icon_.paint(&painter, at);
        return;
    }

    int flags = 0;
    const Qt::Alignment align = alignment();
    if (align & Qt::AlignHCenter)
        flags |= Qt::AlignHCenter;
    else if (align & Qt::AlignRight)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (align & Qt::AlignVCenter)
        flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    else
        flags |= Qt::AlignTop | Qt::TextWordWrap;

    painter.setFont(font_);
    painter.setPen(textColour_);
    // Margins move only the left and top edges, so text can still reach the right and bottom ones.
    painter.drawText(client.adjusted(marginX_, marginY_, 0, 0), flags, text());
}

} // namespace kov
