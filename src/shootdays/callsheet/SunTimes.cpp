/*
 * Finds the solar noon of the instant's UTC day, then steps half the daylight back and forward
 * from it.
 */
#include "shootdays/callsheet/SunTimes.h"

#include <cmath>

namespace shootdays::callsheet {

std::optional<SunTimes> sunriseSunset(const QDateTime &date, double latitude, double longitude)
{
    if (!date.isValid())
        return std::nullopt;
    constexpr double deg = 0.017453292519943295;
    const double t = double(date.toMSecsSinceEpoch()) / 1000.0;
    const double d = ((t / 86400 + 2440587.5) - 2451545) + 0.0008;
    // Nearest whole day: 06:00 and 18:00 UTC, about k - 0.25 and k + 0.25, both give k, that day's
    // noon.
    const double n = std::trunc(d + std::copysign(0.49999999999999994, d));
    // East is positive: 120°E puts noon a third of a day earlier.
    const double jStar = n - longitude / 360;
    const double m = std::fmod(0.98560028 * jStar + 357.5291, 360);
    const double c = 1.9148 * std::sin(m * deg) + 0.02 * std::sin(2 * m * deg) + 0.0003 * std::sin(3 * m * deg);
    const double lambda = std::fmod(c + m + 180 + 102.9372, 360);
    const double delta = std::asin(std::sin(lambda * deg) * 0.39778370349342274);
    const double x = (-0.01453808050249695 - std::sin(delta) * std::sin(latitude * deg))
        / (std::cos(delta) * std::cos(latitude * deg));
    // Negated so that NaN, which fails <=, also returns here.
    if (!(std::fabs(x) <= 1))
        return std::nullopt;
    const double jTransit = (jStar + 2451545) + 0.0053 * std::sin(m * deg) - 0.0069 * std::sin(2 * lambda * deg);
    // Hour angle as a fraction of a day: x = 0 gives 90°, so 0.25, six hours.
    const double omega = std::acos(x) / deg / 360;
    const auto instant = [](double julian) {
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((julian - 2440587.5) * 86400 * 1000)), Qt::UTC);
    };
    return SunTimes{instant(jTransit - omega), instant(jTransit + omega)};
}

} // namespace shootdays::callsheet
