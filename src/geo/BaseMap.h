#pragma once

// The offline base map's vector layers: Natural Earth at 1:50m (land,
// lakes, glaciers, urban areas, rivers, province and country borders,
// coastlines) read once per process from the map data folder, projected,
// and simplified per zoom (to half a pixel; from zoom 8 on the data holds
// no more detail, and deeper zooms scale zoom 8's shapes). Each layer at a
// zoom is made once on first use and then shared; reading is thread-safe.
//
//   const auto land = BaseMap::shared().layer(BaseMap::Land, 5);
//   for (const auto &f : land->features) if (f.bounds.intersects(r)) ...;

#include <QList>
#include <QMutex>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <array>
#include <memory>

namespace geo {

class BaseMap
{
public:
    enum Layer { Land, Glaciers, Urban, Lakes, Rivers, Provinces, Borders, Coast, LayerCount };
    static constexpr int maxGeometryZoom = 8;

    struct Feature
    {
        // World pixels of the layer's zoom. An area's parts are its rings
        // (outer rings and holes: filled even-odd); a line's its pieces.
        QRectF bounds;
        QList<QPolygonF> parts;
        QList<QRectF> partBounds;
        quint8 tag = 0;
    };
    struct ZoomLayer
    {
        int zoom = 0;
        bool area = false;
        QList<Feature> features;
    };

    static BaseMap &shared();
    // KORVANA_MAP_DATA when set, else where Debian installs it.
    static QString dataDirectory();
    static QString fileName(Layer layer);

    explicit BaseMap(const QString &dataDirectory);

    // True when the land layer could be read.
    bool isAvailable() const { return m_available; }
    // The layer simplified for a zoom (clamped to 0..maxGeometryZoom).
    std::shared_ptr<const ZoomLayer> layer(Layer layer, int zoom) const;

private:
    struct Source
    {
        bool area = false;
        // Projected to the unit square, per shape its parts and tag.
        QList<QList<QPolygonF>> shapes;
        QList<quint8> tags;
    };
    std::array<Source, LayerCount> m_sources;
    bool m_available = false;
    mutable QMutex m_mutex;
    mutable std::array<std::array<std::shared_ptr<const ZoomLayer>, maxGeometryZoom + 1>, LayerCount> m_zooms;
};

} // namespace geo
