/*
 * Converts between QDateTime and the backend's date-time text. parseStrict() walks the text once
 * from left to right with a single position that digits() and expect() move forward, then checks
 * the ranges and converts to UTC. parseServerTimestamp() runs it up to three times: with a
 * fraction, without one, and with an overlong fraction cut down.
 */
#include "foundation/Iso8601.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

namespace foundation {

namespace iso8601 {

namespace {

// Reads exactly n ASCII digits at pos; advances pos. -1 when they are not there.
int digits(QStringView s, qsizetype &pos, int n)
{
    // The position stays where it was on every failure and moves only after all n digits have been
    // read.
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        // Compared as code units, so digits of other scripts are refused, which QChar::isDigit()
        // would accept.
        const char16_t c = s.at(pos + i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    pos += n;
    return v;
}

bool expect(QStringView s, qsizetype &pos, char16_t c)
{
    if (pos >= s.size() || s.at(pos).unicode() != c)
        return false;
    ++pos;
    return true;
}

} // namespace

QDateTime parseStrict(QStringView s, Fraction fraction)
{
    qsizetype p = 0;
    const int year = digits(s, p, 4);
    if (year < 0 || !expect(s, p, u'-'))
        return {};
    const int month = digits(s, p, 2);
    if (month < 0 || !expect(s, p, u'-'))
        return {};
    const int day = digits(s, p, 2);
    if (day < 0 || !expect(s, p, u'T'))
        return {};
    const int hour = digits(s, p, 2);
    if (hour < 0 || !expect(s, p, u':'))
        return {};
    const int minute = digits(s, p, 2);
    if (minute < 0 || !expect(s, p, u':'))
        return {};
    const int second = digits(s, p, 2);
    if (second < 0)
        return {};

    int msec = 0;
    if (fraction == Fraction::Required) {
        if (!expect(s, p, u'.'))
            return {};
        int n = 0;
        while (p < s.size() && s.at(p).unicode() >= u'0' && s.at(p).unicode() <= u'9') {
            // A fourth digit fails the whole text; this is what sends longer fractions on to the
            // cutting step in parseServerTimestamp().
            if (n == 3)
                return {};
            msec = msec * 10 + (s.at(p).unicode() - u'0');
            ++p;
            ++n;
        }
        if (n == 0)
            return {};
        // Scales a short fraction to milliseconds: ".5" reads as 5 and becomes 500, ".12" becomes
        // 120.
        for (; n < 3; ++n)
            msec *= 10;
    }

    int offsetSeconds = 0;
    if (p >= s.size())
        return {};
    const char16_t z = s.at(p).unicode();
    if (z == u'Z') {
        ++p;
    } else if (z == u'+' || z == u'-') {
        ++p;
        const int oh = digits(s, p, 2);
        if (oh < 0 || oh > 23 || !expect(s, p, u':'))
            return {};
        const int om = digits(s, p, 2);
        if (om < 0 || om > 59)
            return {};
        // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) =
        // -19800.
        offsetSeconds = (oh * 3600 + om * 60) * (z == u'-' ? -1 : 1);
    } else {
        return {};
    }
    // Anything after the zone, even a blank, makes the text invalid.
    if (p != s.size())
        return {};

    const QDate date(year, month, day);
    // Days that do not exist, such as 2023-02-29, fail here, and so does a leap second written as
    // 60.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return {};
    const QTime time(hour, minute, second, msec);
    QDateTime dt(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!dt.isValid())
        return {};
    // "10:00:00+08:00" comes back as 02:00:00 UTC; the original offset is not kept.
    return dt.toUTC();
}

QString format(const QDateTime &dt)
{
    if (!dt.isValid())
        return QString();
    return dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

std::optional<QDateTime> parseServerTimestamp(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime dt = parseStrict(text, Fraction::Required);
    if (dt.isValid())
        return dt;
    dt = parseStrict(text, Fraction::Forbidden);
    if (dt.isValid())
        return dt;
    // Longer fractions: keep the first three digits, drop the rest (cut,
    // not rounded). \d is Unicode-aware as in the backend's own tooling; any
    // non-ASCII digit left over fails the strict reader anyway.
    static const QRegularExpression longFraction(QStringLiteral("\\.(\\d{3})\\d+"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    if (!longFraction.isValid())
        return std::nullopt;
    QString cut = text;
    // Needs at least four digits to match: ".123987" becomes ".123". Text without such a fraction
    // stays as it was and fails the strict reader once more.
    cut.replace(longFraction, QStringLiteral(".\\1"));
    dt = parseStrict(cut, Fraction::Required);
    if (dt.isValid())
        return dt;
    return std::nullopt;
}

std::optional<QDateTime> parseServerTimestamp(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return parseServerTimestamp(*text);
}

} // namespace iso8601

} // namespace foundation
