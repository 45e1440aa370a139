/*
 * Finds pictures by set and number among the compiled-in resources and renders them as SVG. Both
 * picture functions go through resourcePath(), which registers the resources on first use and
 * yields an empty path for a missing number. The icon then comes back null, the pixmap blank.
 */
#include "widgets/Resources.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

// Resources compiled into a static library must be registered by name.
static void registerPictures() {
    // The macro declares an external function and so cannot be used inside a namespace, which is
    // why this function stands outside kov.
    Q_INIT_RESOURCE(kov);
}

namespace kov {

namespace {

// Draws the SVG itself, so that icons need no image plug-in.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(QString path) : path_(std::move(path)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        QSvgRenderer(path_).render(painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap has undefined content, so it is cleared before drawing.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(path_); }

private:
    QString path_;
};

} // namespace

QString resourcePath(ResourceSet set, int number) {
    // A static initialiser runs once; the comma expression calls the function and yields true.
    static const bool registered = (registerPictures(), true);
    (void)registered;
    const QString path =
        QStringLiteral(":/%1/%2").arg(set == ResourceSet::Raid ? "raid" : "swapwatch").arg(number);
    return QFile::exists(path) ? path : QString();
}

QIcon resourceIcon(ResourceSet set, int number) {
    const QString path = resourcePath(set, number);
    // QIcon takes ownership of the engine.
    return path.isEmpty() ? QIcon() : QIcon(new SvgIconEngine(path));
}

QPixmap resourcePixmap(ResourceSet set, int number, QSize size) {
    const QString path = resourcePath(set, number);
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    if (!path.isEmpty()) {
        QPainter p(&pm);
        QSvgRenderer(path).render(&p, QRectF(QPointF(0, 0), size));
    }
    return pm;
}

} // namespace kov
