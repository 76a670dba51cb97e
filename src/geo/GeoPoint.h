#pragma once

// A point on the earth (degrees) and the Web Mercator projection the maps
// are drawn in: the world is the unit square (x east from -180°, y south
// from 85.05°N); at zoom z it is 256·2^z pixels wide, cut into 2^z × 2^z
// tiles of 256 pixels ("XYZ" tiles).
//
//   const QPointF w = geo::mercator::world({31.2304, 121.4737});   // 0..1
//   const geo::GeoPoint p = geo::mercator::point(w);

#include <QPointF>
#include <QRectF>

#include <cmath>

namespace geo {

struct GeoPoint
{
    double latitude = 0;
    double longitude = 0;
    bool operator==(const GeoPoint &) const = default;
    bool isValid() const
    {
        return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90
            && std::fabs(longitude) <= 180;
    }
};

// Great-circle distance in kilometres.
double distanceKm(const GeoPoint &a, const GeoPoint &b);

namespace mercator {

constexpr double maxLatitude = 85.05112878;
constexpr int tileSize = 256;

double clampLatitude(double latitude);
// Into [-180, 180).
double wrapLongitude(double longitude);
// The unit-square position of a point (latitude clamped to the projection).
QPointF world(const GeoPoint &point);
GeoPoint point(const QPointF &world);
// Pixels across the world at a (fractional) zoom.
inline double worldPixels(double zoom) { return tileSize * std::exp2(zoom); }
// The zoom at which `pixels` show a latitude span around a latitude.
double zoomForSpan(double latitude, double latitudeSpan, double pixels);

} // namespace mercator

// One XYZ tile.
struct TileId
{
    int z = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId &) const = default;
    // The tile's square in unit-square coordinates.
    QRectF worldRect() const;
    bool isValid() const { return z >= 0 && z <= 22 && x >= 0 && y >= 0 && x < (1 << z) && y < (1 << z); }
};

inline size_t qHash(const TileId &t, size_t seed = 0)
{
    return ::qHash((quint64(t.z) << 48) ^ (quint64(t.x) << 24) ^ quint64(t.y), seed);
}

} // namespace geo
