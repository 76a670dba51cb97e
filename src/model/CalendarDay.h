#pragma once

// A calendar day (a shoot day's date, a project's shooting date) is stored
// as an instant: the start of the day where it was chosen. Read back with
// the clock of another zone that instant can fall on the day before (a day
// set in Shanghai begins on the previous evening in Los Angeles), so the
// day is read from the instant itself, the same on every machine:
//
//   const QDateTime stored = calendarday::storedFor(QDate(2026, 3, 18));
//   calendarday::dateOf(stored);     // 18 March, in any zone
//   calendarday::startHere(stored);  // 18 March 00:00 on this machine
//
// A value that is no zone's midnight (a moment, as earlier versions stored
// for "today" or a new project) is the day it is on this machine.

#include <QDate>
#include <QDateTime>

namespace model::calendarday {

// The calendar day `stored` stands for; invalid for an invalid value. Read
// back alike for a day chosen anywhere from UTC-11 (exclusive) to UTC+13.
QDate dateOf(const QDateTime &stored);
// The start of dateOf(stored) on this machine: what the day is shown,
// formatted and picked as here. An invalid value stays invalid.
QDateTime startHere(const QDateTime &stored);
// The instant stored for a day chosen on this machine: the start of the day
// here (what earlier versions, which show it in their own zone, read as that
// day), or its start in UTC where this machine's zone is outside the range
// dateOf() reads back. Invalid for an invalid day.
QDateTime storedFor(const QDate &day);

} // namespace model::calendarday
