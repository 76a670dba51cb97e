/*
 * Holds a centre, a zoom and sometimes a latitude span, and paints them through geo::MapCanvas.
 * Gestures change that state directly. A drag reports moveEnded on release, while wheel and key
 * zooms go through a short timer, so that a burst of them reports once. The public setters move
 * the map without sending moveEnded. A span given by setRegion is fitted again on each resize
 * until a press, a wheel zoom or setZoom clears it.
 */
#include "shootdays/callsheet/widgets/MapLayer.h"

#include "foundation/Localization.h"
#include "geo/Gazetteer.h"
#include "geo/TileProvider.h"
#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace shootdays::callsheet {

namespace {

// The centre as given when it is a point of the earth: the projection
// clamps it where it draws (the poles lie beyond the map's edge), and a
// zoom that moves nothing reports it unchanged. Anything else is brought
// onto the map.
Coordinate centreOf(const Coordinate &c)
{
    if (c.isValid())
        return c;
    return Coordinate{geo::mercator::clampLatitude(c.latitude), geo::mercator::wrapLongitude(c.longitude)};
}

} // namespace

MapLayer::MapLayer(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::OpenHandCursor);
    // This promises Qt that paintEvent covers the whole widget, so Qt doesn't clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Starting a running QTimer restarts it, so several wheel notches in a row send one moveEnded,
    // 250 ms after the last.
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_settle, &QTimer::timeout, this, [this] { Q_EMIT moveEnded(m_center); });
    // The gazetteer (city names) loads off the main thread before the first paint needs it.
    static const bool warming = [] {
        // The static initialiser runs once per process, so only the first map made queues the
        // loading.
        QThreadPool::globalInstance()->start([] { geo::Gazetteer::shared(); });
        return true;
    }();
    Q_UNUSED(warming);
    geo::TileProvider &tiles = geo::TileProvider::shared();
    connect(&tiles, &geo::TileProvider::tileReady, this, qOverload<>(&QWidget::update));
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

geo::MapCanvas::View MapLayer::view() const
{
    return geo::MapCanvas::View{m_center, m_zoom, QSizeF(size())};
}

QPointF MapLayer::pointOf(const Coordinate &c) const
{
    return geo::MapCanvas::pointOf(view(), c);
}

Coordinate MapLayer::coordinateAt(const QPointF &point) const
{
    return geo::MapCanvas::coordinateAt(view(), point);
}

bool MapLayer::isBeyondData() const
{
    // Half a zoom level of leeway: with a detail zoom of 14, zoom 14.5 still counts as covered and
    // 14.6 doesn't.
    return m_zoom > geo::TileProvider::shared().detailZoom() + 0.5;
}

void MapLayer::setInteractive(bool on)
{
    m_interactive = on;
    m_decorated = on;
    setCursor(on ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void MapLayer::setRegion(const Coordinate &center, double latitudeSpan)
{
    m_center = centreOf(center);
    // The zoom follows the widget's height until the user moves the map.
    m_pendingSpan = latitudeSpan;
    fitSpan();
    update();
}

void MapLayer::fitSpan()
{
    // Before the widget has a height nothing can be fitted; the span is kept and the next
    // resizeEvent tries again.
    if (m_pendingSpan <= 0 || height() <= 0)
        return;
    // centreOf lets the poles through unchanged, and the Mercator scale grows without bound there,
    // so the latitude is clamped before it is used.
    applyZoom(geo::mercator::zoomForSpan(geo::mercator::clampLatitude(m_center.latitude), m_pendingSpan, height()));
}

void MapLayer::applyZoom(double zoom)
{
    zoom = std::clamp(zoom, geo::MapCanvas::minZoom, geo::MapCanvas::maxZoom);
    // The comparison comes after the clamp, so zooming further at either limit sends no
    // zoomChanged.
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    update();
    Q_EMIT zoomChanged(m_zoom);
}

void MapLayer::setCenter(const Coordinate &center)
{
    m_center = centreOf(center);
    update();
}

void MapLayer::setZoom(double zoom)
{
    m_pendingSpan = 0;
    applyZoom(zoom);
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

void MapLayer::settleNow()
{
    if (!m_settle.isActive())
        return;
    // Stopped before the signal, so a handler that calls settleNow() again finds nothing due.
    m_settle.stop();
    Q_EMIT moveEnded(m_center);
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
    m_dragCenterWorld = geo::mercator::world(m_center);
    setCursor(Qt::ClosedHandCursor);
}

void MapLayer::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    // The offset is taken from the press, not from the last move, so rounding doesn't add up. If
    // the world is 4,000,000 pixels wide, a drag of 400 pixels shifts the centre by 0.0001 of it.
    const QPointF delta = (e->position() - m_dragStart) / geo::mercator::worldPixels(m_zoom);
    const QPointF w = m_dragCenterWorld - delta;
    m_center = geo::mercator::point(QPointF(w.x(), std::clamp(w.y(), 0.0, 1.0)));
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
    // Qt reports 120 for a usual wheel notch, which zooms by half a level; a finer device sending
    // 60 zooms by a quarter.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    // Zoom about the pointer: the coordinate under it stays put.
    const Coordinate anchor = coordinateAt(e->position());
    m_pendingSpan = 0;
    applyZoom(m_zoom + steps * 0.5);
    // The anchor was read at the old zoom, but this offset needs the new one. It uses m_zoom after
    // applyZoom has clamped it, so at a zoom limit the centre stays where it was.
    const QPointF offset = (e->position() - QPointF(width() / 2.0, height() / 2.0)) / geo::mercator::worldPixels(m_zoom);
    const QPointF w = geo::mercator::world(anchor) - offset;
    m_center = geo::mercator::point(QPointF(w.x(), std::clamp(w.y(), 0.0, 1.0)));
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
    // Only the zoom keys get here; other keys have already gone to the base class.
    endMoveSoon();
}

void MapLayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    geo::TileProvider &tiles = geo::TileProvider::shared();
    geo::MapCanvas::Options options;
    options.labels = m_decorated;
    // A tile server's credit goes wherever its tiles show.
    options.attribution = m_decorated || tiles.isOnline();
    options.labelFont = ui::Theme::font(11, QFont::Medium);
    options.languageCode = foundation::localization::resolvedCode();
    options.devicePixelRatio = devicePixelRatioF();
    m_complete = geo::MapCanvas::paint(p, view(), geo::MapStyle::forAppearance(ui::Theme::isDark()), tiles, options);
}

} // namespace shootdays::callsheet

#include "moc_MapLayer.cpp"
