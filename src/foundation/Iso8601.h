#pragma once

// ISO 8601 internet date-times as the backend exchanges them.
//
// Outgoing: always UTC with milliseconds and "Z" ("2024-05-01T08:30:00.123Z").
// Incoming: strict "YYYY-MM-DDTHH:MM:SS[.f]±HH:MM|Z"; a fraction longer than
// three digits is cut to three (never rounded).

#include <QDateTime>
#include <QString>
#include <optional>

namespace foundation {

namespace iso8601 {

enum class Fraction {
    Required,   // "." followed by one to three digits must be present
    Forbidden,  // no fraction allowed
};

// Strict reader of one form; no white space, no lower-case "t"/"z", no
// missing seconds. Gives an invalid QDateTime when the text does not read.
QDateTime parseStrict(QStringView text, Fraction fraction);

// UTC text with milliseconds and "Z". An invalid date gives an empty text.
QString format(const QDateTime &dt);

// The lenient reader for backend time stamps:
//   1. no text / empty text -> none (no trimming: surrounding blanks fail)
//   2. with a fraction of one to three digits
//   3. without a fraction
//   4. every ".ddd<more digits>" cut to ".ddd", then read as in 2.
std::optional<QDateTime> parseServerTimestamp(const std::optional<QString> &text);
std::optional<QDateTime> parseServerTimestamp(const QString &text);

} // namespace iso8601

using iso8601::parseServerTimestamp;

} // namespace foundation
