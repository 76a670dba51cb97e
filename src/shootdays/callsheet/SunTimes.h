#pragma once

// Sunrise and sunset of a day at a place, by the sunrise equation with the
// sun's centre 0.833° below the horizon. The day number comes from the
// instant of `date` itself (no time-zone adjustment); the results are
// instants (shown in the machine's time zone by the callers).
//
//   if (const auto sun = callsheet::sunriseSunset(day->date(), *day->latitude(), *day->longitude()))
//       show(sun->sunrise, sun->sunset);
//
// None when the sun does not cross that horizon on that day (polar day or
// night) or the input is not a number.

#include <QDateTime>
#include <optional>

namespace shootdays::callsheet {

struct SunTimes
{
    QDateTime sunrise;
    QDateTime sunset;
};

std::optional<SunTimes> sunriseSunset(const QDateTime &date, double latitude, double longitude);

} // namespace shootdays::callsheet
