#include "shootdays/callsheet/widgets/MapLayer.h"

#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace shootdays::callsheet {

namespace {

constexpr double maxLatitude = 85.05112878;
constexpr double minZoom = 2;
constexpr double maxZoom = 19;

double clampLatitude(double lat)
{
    return std::clamp(lat, -maxLatitude, maxLatitude);
}

double wrapLongitude(double lon)
{
    double l = std::fmod(lon + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    return l - 180.0;
}

// A grid step (degrees) that puts lines roughly 70 to 180 points apart.
double gridStep(double pointsPerDegree)
{
    static const double steps[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                   0.1,    0.2,    0.5,    1,     2,     5,     10,   15,   30};
    for (double s : steps)
        if (s * pointsPerDegree >= 70)
            return s;
    return 30;
}

QString degreesText(double value, double step, bool latitude)
{
    int decimals = 0;
    while (decimals < 4 && step * std::pow(10.0, decimals) < 1 - 1e-9)
        ++decimals;
    const QChar hemi = latitude ? (value >= 0 ? u'N' : u'S') : (value >= 0 ? u'E' : u'W');
    return QString::number(std::fabs(value), 'f', decimals) + QStringLiteral("°") + hemi;
}

} // namespace

MapLayer::MapLayer(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_settle, &QTimer::timeout, this, [this] { Q_EMIT moveEnded(m_center); });
}

double MapLayer::worldSize() const
{
    return 256.0 * std::pow(2.0, m_zoom);
}

QPointF MapLayer::worldOf(const Coordinate &c) const
{
    const double lat = clampLatitude(c.latitude) * M_PI / 180;
    const double x = (c.longitude + 180.0) / 360.0;
    const double y = 0.5 - std::log(std::tan(M_PI / 4 + lat / 2)) / (2 * M_PI);
    return {x, y};
}

Coordinate MapLayer::fromWorld(const QPointF &w) const
{
    const double lon = w.x() * 360.0 - 180.0;
    const double n = M_PI - 2 * M_PI * w.y();
    const double lat = 180.0 / M_PI * std::atan(std::sinh(n));
    return {clampLatitude(lat), wrapLongitude(lon)};
}

QPointF MapLayer::pointOf(const Coordinate &c) const
{
    const QPointF d = (worldOf(c) - worldOf(m_center)) * worldSize();
    return QPointF(width() / 2.0, height() / 2.0) + d;
}

Coordinate MapLayer::coordinateAt(const QPointF &point) const
{
    const QPointF offset = (point - QPointF(width() / 2.0, height() / 2.0)) / worldSize();
    return fromWorld(worldOf(m_center) + offset);
}

void MapLayer::setRegion(const Coordinate &center, double latitudeSpan)
{
    m_center = Coordinate{clampLatitude(center.latitude), wrapLongitude(center.longitude)};
    // The zoom follows the widget's height until the user moves the map.
    m_pendingSpan = latitudeSpan;
    fitSpan();
}

void MapLayer::fitSpan()
{
    if (m_pendingSpan <= 0 || height() <= 0)
        return;
    const double top = worldOf({m_center.latitude + m_pendingSpan / 2, m_center.longitude}).y();
    const double bottom = worldOf({m_center.latitude - m_pendingSpan / 2, m_center.longitude}).y();
    const double worldNeeded = height() / std::max(1e-12, bottom - top);
    m_zoom = std::clamp(std::log2(worldNeeded / 256.0), minZoom, maxZoom);
    update();
}

void MapLayer::setCenter(const Coordinate &center)
{
    m_center = Coordinate{clampLatitude(center.latitude), wrapLongitude(center.longitude)};
    update();
}

void MapLayer::setZoom(double zoom)
{
    m_pendingSpan = 0;
    m_zoom = std::clamp(zoom, minZoom, maxZoom);
    update();
}

void MapLayer::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    fitSpan();
}

void MapLayer::endMoveSoon()
{
    m_settle.start();
}

void MapLayer::mousePressEvent(QMouseEvent *e)
{
    if (!m_interactive || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_settle.stop();
    m_pendingSpan = 0;
    m_dragging = true;
    m_dragStart = e->position();
    m_dragCenterWorld = worldOf(m_center);
    setCursor(Qt::ClosedHandCursor);
}

void MapLayer::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    const QPointF delta = (e->position() - m_dragStart) / worldSize();
    m_center = fromWorld(m_dragCenterWorld - delta);
    update();
}

void MapLayer::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_dragging) {
        e->ignore();
        return;
    }
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (e->position() != m_dragStart)
        Q_EMIT moveEnded(m_center);
}

void MapLayer::wheelEvent(QWheelEvent *e)
{
    if (!m_interactive) {
        e->ignore();
        return;
    }
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // Zoom about the pointer: the coordinate under it stays put.
    const Coordinate anchor = coordinateAt(e->position());
    m_pendingSpan = 0;
    m_zoom = std::clamp(m_zoom + steps * 0.5, minZoom, maxZoom);
    const QPointF offset = (e->position() - QPointF(width() / 2.0, height() / 2.0)) / worldSize();
    m_center = fromWorld(worldOf(anchor) - offset);
    update();
    endMoveSoon();
}

void MapLayer::keyPressEvent(QKeyEvent *e)
{
    if (!m_interactive)
        return QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)
        setZoom(m_zoom + 1);
    else if (e->key() == Qt::Key_Minus)
        setZoom(m_zoom - 1);
    else
        return QWidget::keyPressEvent(e);
    endMoveSoon();
}

void MapLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.fillRect(r, ui::Theme::surface());

    const Coordinate topLeft = coordinateAt(r.topLeft());
    const Coordinate bottomRight = coordinateAt(r.bottomRight());
    const double pointsPerDegreeLon = worldSize() / 360.0;
    const double step = gridStep(pointsPerDegreeLon);

    // Fine lines every fifth of a step, then the labelled lines.
    const auto drawLines = [&](double s, const QColor &colour, bool label) {
        p.setPen(QPen(colour, 1));
        const QFont f = ui::Theme::font(9, QFont::Medium);
        p.setFont(f);
        for (double lon = std::floor(topLeft.longitude / s) * s; lon <= bottomRight.longitude + s; lon += s) {
            const double x = std::round(pointOf({m_center.latitude, lon}).x()) + 0.5;
            if (x < 0 || x > r.width())
                continue;
            p.drawLine(QPointF(x, 0), QPointF(x, r.height()));
            if (label && r.width() > 200) {
                p.setPen(ui::Theme::muted());
                p.drawText(QPointF(x + 4, r.height() - 6), degreesText(wrapLongitude(lon), s, false));
                p.setPen(QPen(colour, 1));
            }
        }
        for (double lat = std::floor(bottomRight.latitude / s) * s; lat <= topLeft.latitude + s; lat += s) {
            const double y = std::round(pointOf({lat, m_center.longitude}).y()) + 0.5;
            if (y < 0 || y > r.height())
                continue;
            p.drawLine(QPointF(0, y), QPointF(r.width(), y));
            if (label && r.width() > 200) {
                p.setPen(ui::Theme::muted());
                p.drawText(QPointF(6, y - 4), degreesText(lat, s, true));
                p.setPen(QPen(colour, 1));
            }
        }
    };
    if (step / 5 * pointsPerDegreeLon >= 12)
        drawLines(step / 5, ui::Theme::border(0.35), false);
    drawLines(step, ui::Theme::border(0.9), true);
}

} // namespace shootdays::callsheet
