/*
 * A bar that the user drags to shift a boundary between neighbouring areas. While the mouse moves,
 * only a pair of guide lines follows it; the bar itself moves on release and then reports its id
 * and the signed distance to the moved_ callback. Positions are centre lines in the parent's
 * coordinates, limited by min_ and max_.
 */
#include "widgets/SplitterBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kov {

namespace {

// Two one-pixel lines either side of the drag position, drawn over the parent's children.
class DragLines final : public QWidget {
public:
    DragLines(QWidget* parent, bool vertical) : QWidget(parent), vertical_(vertical) {
        // The overlay may lie under the cursor and must not take mouse events from what is beneath
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QColor(200, 200, 200));
        if (vertical_) {
            p.drawLine(0, 0, 0, height());
            p.drawLine(2, 0, 2, height());
        } else {
            p.drawLine(0, 0, width(), 0);
            p.drawLine(0, 2, width(), 2);
        }
    }

private:
    bool vertical_;
};

} // namespace

// The placeholder's shape decides the direction: taller than wide is vertical, anything else, a
// square included, horizontal. The bar is centred on it with its own thickness.
SplitterBar::SplitterBar(const QRect& placeholder, QWidget* parent, int id)
    : QWidget(parent),
      orientation_(placeholder.width() < placeholder.height() ? Orientation::Vertical
                                                              : Orientation::Horizontal),
      id_(id) {
    setObjectName(QString::number(id));
    const QPoint c = placeholder.center();
    if (orientation_ == Orientation::Vertical) {
        setGeometry(c.x() - kThickness / 2, placeholder.top(), kThickness, placeholder.height());
        setCursor(Qt::SizeHorCursor);
    } else {
        setGeometry(placeholder.left(), c.y() - kThickness / 2, placeholder.width(), kThickness);
        setCursor(Qt::SizeVerCursor);
    }
    // With both limits on the centre line the bar cannot move until setRange is called.
    min_ = max_ = centreLine();
}

int SplitterBar::centreLine() const {
    return orientation_ == Orientation::Vertical ? x() + kThickness / 2 : y() + kThickness / 2;
}

// Distances count from the present position but are stored as absolute limits: centre 100 with 30
// before and 50 after allows 70 to 150. A drag does not shift them.
void SplitterBar::setRange(int before, int after) {
    min_ = centreLine() - before;
    max_ = centreLine() + after;
}

int SplitterBar::along(const QPoint& p) const {
    return orientation_ == Orientation::Vertical ? p.x() : p.y();
}

void SplitterBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(QColor(200, 200, 200));
    p.setBrush(QColor(200, 220, 220));
    // drawRect's outline reaches one pixel beyond the rectangle's width and height, so -2 leaves
    // the bevel visible. For width 10 it covers columns 1 to 8.
    p.drawRect(r.adjusted(1, 1, -2, -2));
}

void SplitterBar::showLines() {
    const bool vertical = orientation_ == Orientation::Vertical;
    // Created as a child of the parent, since the lines must travel outside the bar's own area.
    if (!lines_)
        lines_ = new DragLines(parentWidget(), vertical);
    // The strip is three pixels wide with lines at 0 and 2, so its middle lies on dragPosition_.
    if (vertical)
        lines_->setGeometry(dragPosition_ - 1, y(), 3, height());
    else
        lines_->setGeometry(x(), dragPosition_ - 1, width(), 3);
    lines_->show();
    lines_->raise();
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    dragPosition_ = dragStart_ = centreLine();
    showLines();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    // Mouse positions arrive in the bar's coordinates and are mapped to the parent's, where the
    // limits are. std::clamp needs min_ <= max_.
    dragPosition_ = std::clamp(along(mapToParent(event->position().toPoint())), min_, max_);
    showLines();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    delete lines_;
    // Reset so that the next drag creates new lines.
    lines_ = nullptr;
    const int delta = dragPosition_ - dragStart_;
    if (orientation_ == Orientation::Vertical)
        move(x() + delta, y());
    else
        move(x(), y() + delta);
    // Called after the move, so the receiver sees the new geometry. A click without movement
    // reports 0.
    if (moved_)
        moved_(id_, delta);
}

} // namespace kov
