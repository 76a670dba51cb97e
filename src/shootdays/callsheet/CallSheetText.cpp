/*
 * Turns dates and times into the local-time text the call sheet shows. formatDate rewrites its
 * pattern through qtPattern before handing it to QLocale, while timeText uses a fixed 24-hour
 * pattern.
 */
#include "shootdays/callsheet/CallSheetText.h"

#include "foundation/Localization.h"

#include <QLocale>

namespace shootdays::callsheet::text {

namespace {

// ICU-style weekday letters as Qt's ("EEE" -> "ddd", "EEEE" -> "dddd");
// other letters mean the same in both for the patterns used here.
QString qtPattern(const QString &pattern)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern.at(i) == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            // Quoted text is copied with its quotes, so an E inside it stays a letter; an unclosed
            // quote runs to the end of the pattern.
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            out += pattern.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (pattern.at(i) == u'E') {
            // The whole run of E is taken at once: one to three give the short weekday, four or
            // more the long one.
            qsizetype n = 0;
            while (i + n < pattern.size() && pattern.at(i + n) == u'E')
                ++n;
            out += n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            i += n;
            continue;
        }
        out += pattern.at(i);
        ++i;
    }
    return out;
}

} // namespace

QString formatDate(const QDateTime &date, const QString &pattern)
{
    if (!date.isValid())
        return QString();
    const QLocale locale = foundation::localization::currentLocale();
    return locale.toString(date.toLocalTime(), qtPattern(pattern));
}

QString headerDateText(const QDateTime &date)
{
    return formatDate(date, foundation::L("M月d日"));
}

QString timeText(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return QStringLiteral("—");
    return time->toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace shootdays::callsheet::text
