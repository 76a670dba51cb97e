#pragma once

// The map of the call sheet: the shared base map (geo::MapCanvas over
// geo::TileProvider: offline tiles of our own, or a configured tile
// server's) around a centre, panned by dragging, zoomed with the wheel or
// the +/- keys, reporting its centre when a move has ended (never while the
// pointer drags). The preview tile uses it without interaction.
//
//   auto *map = new MapLayer(parent);
//   map->setRegion({31.2304, 121.4737}, 0.04);      // centre and latitude span
//   connect(map, &MapLayer::moveEnded, this, [](Coordinate c) { ... });

#include "geo/MapCanvas.h"
#include "shootdays/callsheet/LocationPicker.h"

#include <QPointF>
#include <QTimer>
#include <QWidget>

namespace shootdays::callsheet {

class MapLayer : public QWidget
{
    Q_OBJECT
public:
    explicit MapLayer(QWidget *parent = nullptr);

    Coordinate center() const { return m_center; }
    double zoom() const { return m_zoom; }
    // Centre and the latitude span the widget's height shows (degrees).
    void setRegion(const Coordinate &center, double latitudeSpan);
    void setCenter(const Coordinate &center);
    void setZoom(double zoom);
    // A preview without interaction shows the base map alone (with a tile
    // server's credit where its tiles show).
    void setInteractive(bool on);
    bool isInteractive() const { return m_interactive; }
    // City names (on the offline map) and the data's credit (by default
    // with interaction).
    void setDecorated(bool on) { m_decorated = on; update(); }

    // Past the detail of the map's data (offline: streets and buildings are
    // not shown there).
    bool isBeyondData() const;

    // Projection helpers (points of the widget).
    QPointF pointOf(const Coordinate &c) const;
    Coordinate coordinateAt(const QPointF &point) const;
    geo::MapCanvas::View view() const;
    // True when the last paint had every tile ready.
    bool isComplete() const { return m_complete; }
    // A move still settling (the short pause after a wheel zoom or a key)
    // ends now: moveEnded is sent at once if it was due.
    void settleNow();

Q_SIGNALS:
    // A pan or zoom ended; the centre is where the map now stands.
    void moveEnded(shootdays::callsheet::Coordinate center);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void endMoveSoon();
    void fitSpan();
    void applyZoom(double zoom);

    Coordinate m_center{31.2304, 121.4737};
    double m_zoom = 14;
    double m_pendingSpan = 0;
    bool m_interactive = true;
    bool m_decorated = true;
    bool m_dragging = false;
    bool m_complete = false;
    QPointF m_dragStart;
    QPointF m_dragCenterWorld;
    QTimer m_settle;
};

} // namespace shootdays::callsheet
