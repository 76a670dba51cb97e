/*
 * Turns a storyboard snapshot into CSV bytes and holds the inverse helpers for reading guarded
 * cells and tag lists back. Each shot value passes through up to three layers: tags are joined
 * into one cell, the formula guard may put an apostrophe in front, then CSV quoting wraps the
 * result. Reading has to undo them in reverse order: CSV quoting, guard, tag list. The functions
 * share no state, so the pairs agree only through the same character tests.
 */
#include "export/StoryboardCsv.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

using foundation::L;

namespace exporting {

QString csvDuration(const std::optional<double> &seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return {};
    const double d = *seconds;
    // The 1e15 bound keeps the cast below well inside the range of qint64.
    if (std::round(d) == d && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Quotes only when a comma, quote or line break would split or confuse the field: a"b becomes
// "a""b", while plain text is returned unchanged.
QString csvField(const QString &value)
{
    bool quote = false;
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString out;
    out.reserve(value.size() + 8);
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

namespace {

// Both the guard and its removal use this set, so a change here alters which existing cells lose
// their apostrophe on reading.
bool startsFormula(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// Digits and spaces after one leading sign: a number, not a formula.
bool isSignedNumber(const QString &cell)
{
    // "+86 138" and "-5" pass; "-2+3" does not, nor does "-2.5", because a decimal point is not
    // accepted. A sign alone fails too.
    if (cell.size() < 2 || (cell.front() != u'+' && cell.front() != u'-'))
        return false;
    bool digit = false;
    for (qsizetype i = 1; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u' ')
            return false;
    }
    return digit;
}

} // namespace

// "=A1" becomes "'=A1", and text that already reads "'=A1" becomes "''=A1", so removing one
// apostrophe restores either.
QString formulaGuarded(const QString &cell)
{
    if (cell.isEmpty())
        return cell;
    const QChar first = cell.front();
    if (startsFormula(first) && !isSignedNumber(cell))
        return u'\'' + cell;
    // A quote already in front: one more, so the import's removal keeps it.
    if (first == u'\'' && cell.size() > 1 && (startsFormula(cell.at(1)) || cell.at(1) == u'\''))
        return u'\'' + cell;
    return cell;
}

QString formulaGuardRemoved(const QString &cell)
{
    // A carriage return the quote stood before reads as a line feed by now.
    if (cell.size() > 1 && cell.front() == u'\''
        && (startsFormula(cell.at(1)) || cell.at(1) == u'\'' || cell.at(1) == u'\n'))
        return cell.mid(1);
    return cell;
}

// A tag holding a quote or a separator is wrapped and its quotes doubled, so it stays one tag when
// split again.
QString tagsCell(const QStringList &tags)
{
    QStringList parts;
    parts.reserve(tags.size());
    for (const QString &tag : tags) {
        bool quote = false;
        for (const QChar c : tag)
            quote = quote || c == u'"' || cloudsync::isTagSeparator(c);
        if (!quote) {
            parts << tag;
            continue;
        }
        QString q = tag;
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        parts << u'"' + q + u'"';
    }
    return parts.join(QStringLiteral("、"));
}

QStringList tagsFromCell(const QString &cell)
{
    QStringList out;
    QString tag;
    qsizetype i = 0;
    const qsizetype n = cell.size();
    // Tags that normalize to nothing are dropped, so doubled separators add no entry; duplicates
    // stay.
    auto flush = [&] {
        const QString t = cloudsync::normalizeTag(tag);
        if (!t.isEmpty())
            out << t;
        tag.clear();
    };
    while (i < n) {
        // A tag between quotes: separators and doubled quotes inside it.
        qsizetype start = i;
        while (start < n && cell.at(start).isSpace() && !cloudsync::isTagSeparator(cell.at(start)))
            ++start;
        if (start < n && cell.at(start) == u'"') {
            QString quoted;
            qsizetype k = start + 1;
            bool closed = false;
            while (k < n) {
                if (cell.at(k) == u'"') {
                    if (k + 1 < n && cell.at(k + 1) == u'"') {
                        quoted += u'"';
                        k += 2;
                        continue;
                    }
                    closed = true;
                    ++k;
                    break;
                }
                quoted += cell.at(k++);
            }
            qsizetype after = k;
            while (after < n && cell.at(after).isSpace() && !cloudsync::isTagSeparator(cell.at(after)))
                ++after;
            // The quoted reading counts only if a separator or the end follows the closing quote.
            // Otherwise i has not moved, and the text is read again below as an unquoted tag: "a"b
            // keeps its quotes.
            if (closed && (after == n || cloudsync::isTagSeparator(cell.at(after)))) {
                tag = quoted;
                flush();
                i = after + 1;
                continue;
            }
        }
        // An unquoted tag: up to the next separator (a quote in it is text).
        while (i < n && !cloudsync::isTagSeparator(cell.at(i)))
            tag += cell.at(i++);
        flush();
        ++i;
    }
    return out;
}

QByteArray storyboardCsvData(const StoryboardSnapshot &snapshot)
{
    QStringList lines;
    lines.reserve(snapshot.shots.size() + 1);
    // The header is one translated string with its own commas, so every translation must keep
    // thirteen names in the order of the cells below.
    QString header = L("镜号,景别,运镜,焦段,场景时段,拍摄场景,时长(秒),状态,画面内容,台词,拍摄备注,实拍记录,标签");
    for (const QString &name : snapshot.project.customColumnNames)
        header += u',' + csvField(formulaGuarded(name));
    lines << header;
    const qsizetype customCount = snapshot.project.customColumnNames.size();
    for (const ShotSnapshot &shot : snapshot.shots) {
        QStringList cells{shot.number,
                          shot.size,
                          shot.movement,
                          shot.focalLength,
                          shot.shootingTime,
                          shot.shootingScene,
                          csvDuration(shot.duration),
                          shot.statusLabel,
                          shot.content,
                          shot.dialogue,
                          shot.note,
                          shot.takeNote,
                          tagsCell(shot.tags)};
        // Short rows are padded with empty cells and surplus values ignored, so each row matches
        // the header's custom columns.
        for (qsizetype i = 0; i < customCount; ++i)
            cells << (i < shot.customCells.size() ? shot.customCells.at(i) : QString());
        for (QString &cell : cells)
            cell = csvField(formulaGuarded(cell));
        lines << cells.join(u',');
    }
    // The byte order mark lets spreadsheet programs such as Excel recognize UTF-8. No line break
    // follows the last row.
    return (QString(QChar(0xFEFF)) + lines.join(QStringLiteral("\r\n"))).toUtf8();
}

} // namespace exporting
