#pragma once

// Shaded relief of the lowest zooms, from the elevation model Debian's map
// data installs under maps/earth/srtm/: grey JPEG tiles of 675 px in the
// plate carrée projection (level L: 2^(L+1) × 2^L tiles, folder = row,
// file "<row>_<column>.jpg"; brighter is higher, the sea floor included).
// A tile of the map gets a layer of light and shadow, lit from the north
// west, computed from the level whose detail matches its zoom.
//
//   const QImage shade = Relief::shared().shade(tile, 256, Qt::black, Qt::white);   // null above maxZoom

#include "geo/GeoPoint.h"

#include <QCache>
#include <QColor>
#include <QImage>
#include <QMutex>
#include <QString>

namespace geo {

class Relief
{
public:
    static constexpr int maxZoom = 6;
    static constexpr int maxLevel = 3;
    static constexpr int demTileSize = 675;

    static Relief &shared();
    explicit Relief(const QString &dataDirectory);

    bool isAvailable() const { return m_available; }
    // How strongly the relief shows at a zoom (0: not at all).
    static double strength(int zoom);
    // A premultiplied ARGB image `pixels` square: the relief of the tile
    // as shadow and light in those colours, transparent where flat. Null
    // when the zoom is past maxZoom or the data is missing.
    QImage shade(const TileId &tile, int pixels, const QColor &shadow, const QColor &light) const;

private:
    // One elevation tile (Grayscale8), or null.
    QImage demTile(int level, int row, int column) const;
    QString m_dir;
    bool m_available = false;
    mutable QMutex m_mutex;
    mutable QCache<quint32, QImage> m_tiles;
};

} // namespace geo
