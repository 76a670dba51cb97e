#pragma once

// Draws one XYZ tile of the offline base map: sea, shaded relief (lowest
// zooms), land, glaciers, urban areas, lakes, rivers, province and country
// borders and coastlines, each simplified for the zoom and cut to the tile
// before it is drawn. Pure painting on an image: thread-safe, no text.
//
//   const QImage t = TileRenderer::render({3, 6, 3}, MapStyle::light(), 2.0);  // 512 px, DPR 2

#include "geo/GeoPoint.h"
#include "geo/MapStyle.h"

#include <QImage>
#include <QPolygonF>

class QPainter;

namespace geo {

class BaseMap;

class TileRenderer
{
public:
    // A tile of 256 logical pixels at the device pixel ratio. cityDots adds
    // a dot per large city (tiles made for others, which carry no names).
    static QImage render(const TileId &tile, const MapStyle &style, qreal devicePixelRatio = 1.0,
                         bool cityDots = false, const BaseMap *map = nullptr);
    // The same onto a painter whose (0,0)-(256,256) is the tile.
    static void paint(QPainter &p, const TileId &tile, const MapStyle &style, const BaseMap *map = nullptr);

    // Sutherland–Hodgman: the part of a ring inside a rectangle.
    static QPolygonF clipRing(const QPolygonF &ring, const QRectF &rect);
    // The pieces of a polyline inside a rectangle.
    static QList<QPolygonF> clipLine(const QPolygonF &line, const QRectF &rect);
};

} // namespace geo
