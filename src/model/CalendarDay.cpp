#include "model/CalendarDay.h"

#include <QTime>

namespace model::calendarday {

namespace {

// A day that began at offset o from UTC was stored as its midnight minus
// o; 13 hours later in UTC it is still that day for every o in
// (-11 h, +13 h].
constexpr qint64 kDayReadShift = 13 * 3600;

} // namespace

QDate dateOf(const QDateTime &stored)
{
    if (!stored.isValid())
        return {};
    const QDateTime utc = stored.toUTC();
    // Every zone's midnight falls on a quarter hour of UTC. Anything else is
    // a moment, shown as the day it is here, as it always was.
    const QTime t = utc.time();
    if (t.msec() != 0 || t.second() != 0 || t.minute() % 15 != 0)
        return stored.toLocalTime().date();
    return utc.addSecs(kDayReadShift).date();
}

QDateTime startHere(const QDateTime &stored)
{
    const QDate day = dateOf(stored);
    return day.isValid() ? day.startOfDay() : stored;
}

QDateTime storedFor(const QDate &day)
{
    if (!day.isValid())
        return {};
    const QDateTime here = day.startOfDay();
    if (here.isValid() && dateOf(here) == day)
        return here.toUTC();
    return day.startOfDay(Qt::UTC);
}

} // namespace model::calendarday
