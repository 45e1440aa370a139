#pragma once
// A bar the user drags to share a window between two areas. Narrower than tall: a vertical bar
// (moves left and right), else horizontal; always 5 pixels thick. While dragging, two thin
// lines follow the mouse within the range; on release the bar moves there and `moved` reports
// the signed distance of its centre line.
#include <QWidget>

#include <functional>

namespace kov {

class SplitterBar final : public QWidget {
public:
    enum class Orientation { Vertical = 1, Horizontal = 2 };
    static constexpr int kThickness = 5;
    // The code of the parent's notification.
    static constexpr int kMovedCode = 1025;

    // Centred on `placeholder` (in the parent's coordinates); object name = `id`.
    SplitterBar(const QRect& placeholder, QWidget* parent, int id);

    void setRange(int before, int after);
    Orientation orientation() const { return orientation_; }
    int centreLine() const;
    int minPosition() const { return min_; }
    int maxPosition() const { return max_; }
    bool dragging() const { return dragging_; }
    void onMoved(std::function<void(int id, int delta)> handler) { moved_ = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int along(const QPoint& parentPoint) const;
    void showLines();

    Orientation orientation_;
    int id_;
    bool dragging_ = false;
    int dragPosition_ = 0;
    int dragStart_ = 0;
    int min_ = 0;
    int max_ = 0;
    QWidget* lines_ = nullptr; // the drag lines, over the parent
    std::function<void(int, int)> moved_;
};

} // namespace kov
