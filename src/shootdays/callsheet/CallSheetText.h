#pragma once

// Date and time texts of the call sheet (editor and PDF).
//
// Patterns are written as the call sheet names them ("EEE", "M/d", "MMdd",
// "HH:mm", the localised "M月d日"); they are read in the interface language's
// locale and the system's time zone.

#include <QDateTime>
#include <QString>
#include <optional>

namespace shootdays::callsheet::text {

// The date with a fixed pattern in the interface language ("EEE" is the
// abbreviated weekday).
QString formatDate(const QDateTime &date, const QString &pattern);
// The localised "M月d日" pattern.
QString headerDateText(const QDateTime &date);
// "HH:mm" in the machine's time zone, or "—".
QString timeText(const std::optional<QDateTime> &time);

} // namespace shootdays::callsheet::text
