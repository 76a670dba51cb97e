#pragma once

// Paints a view of the map: a centre, a (fractional) zoom and a size. The
// tiles come from TileProvider (a missing one shows its nearest ready
// parent, enlarged, until it is ready); over the offline map go the names
// of cities, by population and zoom, and the credit of the data (bottom left). Main
// thread (text).
//
//   MapCanvas::View v{{31.23, 121.47}, 13.5, QSizeF(560, 480)};
//   const bool complete = MapCanvas::paint(p, v, MapStyle::light(), TileProvider::shared(), options);

#include "geo/GeoPoint.h"
#include "geo/MapStyle.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace geo {

class TileProvider;

class MapCanvas
{
public:
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 19;

    struct View
    {
        GeoPoint center;
        double zoom = 2;
        QSizeF size;
    };
    struct Options
    {
        bool labels = true;
        bool attribution = true;
        // Make missing tiles now instead of waiting for them.
        bool synchronous = false;
        QFont labelFont;
        QString languageCode = QStringLiteral("zh-Hans");
        qreal devicePixelRatio = 1;
    };

    // True when every tile of the view was ready.
    static bool paint(QPainter &p, const View &view, const MapStyle &style, TileProvider &tiles, const Options &options);

    // Points of the view and the coordinates under them.
    static QPointF pointOf(const View &view, const GeoPoint &point);
    static GeoPoint coordinateAt(const View &view, const QPointF &point);
    // The zoom of the tiles a view at this zoom shows.
    static int tileZoom(double zoom);
    // The minimum population of a city named at a zoom.
    static quint32 labelPopulation(double zoom);
    // The credit shown in the corner.
    static QString attribution(const TileProvider &tiles);
};

} // namespace geo
