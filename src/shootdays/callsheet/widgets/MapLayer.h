#pragma once

// The offline map of the call sheet: a layer of our own (no tile service is
// reachable here) that draws a coordinate grid in the Web Mercator
// projection around a centre, pans by dragging, zooms with the wheel or the
// +/- keys, and reports its centre when a move has ended (never while the
// pointer drags). The preview tile uses it without interaction.
//
//   auto *map = new MapLayer(parent);
//   map->setRegion({31.2304, 121.4737}, 0.04);      // centre and latitude span
//   connect(map, &MapLayer::moveEnded, this, [](Coordinate c) { ... });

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
    void setInteractive(bool on) { m_interactive = on; }
    bool isInteractive() const { return m_interactive; }

    // Projection helpers (points of the widget).
    QPointF pointOf(const Coordinate &c) const;
    Coordinate coordinateAt(const QPointF &point) const;

Q_SIGNALS:
    // A pan or zoom ended; the centre is where the map now stands.
    void moveEnded(shootdays::callsheet::Coordinate center);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QPointF worldOf(const Coordinate &c) const; // 0..1 square
    Coordinate fromWorld(const QPointF &w) const;
    double worldSize() const;
    void endMoveSoon();
    void fitSpan();

    Coordinate m_center{31.2304, 121.4737};
    double m_zoom = 14;
    double m_pendingSpan = 0;
    bool m_interactive = true;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPointF m_dragCenterWorld;
    QTimer m_settle;
};

} // namespace shootdays::callsheet
