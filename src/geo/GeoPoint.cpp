/*
 * Converts between degrees and a Mercator unit square whose y grows southwards, measures
 * great-circle distances, and derives zooms and tile rectangles from the same square.
 */
#include "geo/GeoPoint.h"

#include <algorithm>

namespace geo {

double distanceKm(const GeoPoint &a, const GeoPoint &b)
{
    constexpr double r = 6371.0088;
    const double la1 = a.latitude * M_PI / 180, la2 = b.latitude * M_PI / 180;
    const double dla = la2 - la1, dlo = (b.longitude - a.longitude) * M_PI / 180;
    const double h = std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    // Rounding can push the root just past 1 for opposite points, where asin() would return NaN.
    return 2 * r * std::asin(std::min(1.0, std::sqrt(h)));
}

namespace mercator {

double clampLatitude(double latitude)
{
    return std::clamp(latitude, -maxLatitude, maxLatitude);
}

double wrapLongitude(double longitude)
{
    // 190 becomes 370 mod 360 - 180 = -170, and exactly 180 becomes -180.
    double l = std::fmod(longitude + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    return l - 180.0;
}

QPointF world(const GeoPoint &point)
{
    // Without the clamp the logarithm grows without bound towards the poles.
    const double lat = clampLatitude(point.latitude) * M_PI / 180;
    return {(point.longitude + 180.0) / 360.0, 0.5 - std::log(std::tan(M_PI / 4 + lat / 2)) / (2 * M_PI)};
}

GeoPoint point(const QPointF &w)
{
    const double n = M_PI - 2 * M_PI * w.y();
    return {clampLatitude(180.0 / M_PI * std::atan(std::sinh(n))), wrapLongitude(w.x() * 360.0 - 180.0)};
}

double zoomForSpan(double latitude, double latitudeSpan, double pixels)
{
    const double top = world({latitude + latitudeSpan / 2, 0}).y();
    const double bottom = world({latitude - latitudeSpan / 2, 0}).y();
    // A span covering a quarter of the world's height, shown in tileSize pixels, gives log2(4) =
    // 2.
    return std::log2(pixels / std::max(1e-12, bottom - top) / tileSize);
}

} // namespace mercator

QRectF TileId::worldRect() const
{
    const double n = std::exp2(z);
    return {x / n, y / n, 1 / n, 1 / n};
}

} // namespace geo
