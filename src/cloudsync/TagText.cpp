/*
 * Turns typed or imported text into tag lists, and compares, ranks, filters and describes such
 * lists. A tag has two forms here: normalizeTag() makes the spelling that is kept and shown,
 * tagKey() the form that is compared. parseTagText() normalises each piece of a text;
 * normalizeTags() does so for a list and also drops repeats and applies the limit. The functions
 * that look tags up by key give back the spelling they met, not the key.
 */
#include "cloudsync/TagText.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "model/TextLimits.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

using namespace foundation;

namespace cloudsync {

const QSet<QChar> &tagSeparators()
{
    static const QSet<QChar> separators{QChar(u','), QChar(u'\uFF0C'), QChar(u'\u3001'),
                                        QChar(u';'), QChar(u'\uFF1B'), QChar(u'\n')};
    return separators;
}

bool isTagSeparator(QChar c)
{
    return tagSeparators().contains(c);
}

// Composition comes last because lower-casing can itself leave text outside normal form C: "J"
// with a combining caron has no composed form, "j" with one has.
QString tagKey(const QString &tag)
{
    return text::nfc(tag.toLower());
}

// White space is only noted; one space is written when the next other character arrives, so none
// lands at the end, nor at the start while joined is empty. "  a \n b " becomes "a b".
QString normalizeTag(const QString &input)
{
    QString joined;
    joined.reserve(input.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < input.size();) {
        const qsizetype start = i;
        char32_t c = input.at(i++).unicode();
        // A surrogate pair is read as one code point, so the copy below takes both halves
        // together. A lone half passes through as it is.
        if (QChar::isHighSurrogate(c) && i < input.size() && input.at(i).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), input.at(i++).unicode());
        if (text::isWhitespaceOrNewline(c)) {
            pendingSpace = !joined.isEmpty();
            continue;
        }
        if (pendingSpace) {
            joined += u' ';
            pendingSpace = false;
        }
        joined += QStringView(input).mid(start, i - start);
    }
    // At most 24 user-perceived characters and at most 240 code points, so characters with long
    // runs of combining marks stay bounded too.
    QString cut = text::graphemePrefix(joined, maxTagLength,
                                       qsizetype(maxTagLength) * model::textlimits::codePointsPerCharacter);
    if (cut.size() == joined.size())
        return joined;
    // A cut right after a joining space leaves no trailing space, so that a
    // normalised tag is its own normal form.
    while (cut.endsWith(u' '))
        cut.chop(1);
    return cut;
}

// "Red, ;blue" gives the pieces "Red", " " and "blue", and the blank one is dropped. The last
// flush() takes the text after the final separator.
QStringList parseTagText(const QString &input)
{
    QStringList out;
    QString part;
    auto flush = [&] {
        const QString tag = normalizeTag(part);
        if (!tag.isEmpty())
            out.append(tag);
        part.clear();
    };
    for (const QChar c : input) {
        if (isTagSeparator(c))
            flush();
        else
            part += c;
    }
    flush();
    return out;
}

// The limit counts tags kept, not tags read, so blanks and repeats take no place: "Red", " red ",
// "", "Blue" gives "Red", "Blue".
QStringList normalizeTags(const QStringList &tags)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &raw : tags) {
        if (out.size() >= maxStoredTags)
            break;
        const QString tag = normalizeTag(raw);
        if (tag.isEmpty())
            continue;
        const QString key = tagKey(tag);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(tag);
    }
    return out;
}

bool containsTagIgnoringCase(const QStringList &tags, const QString &tag)
{
    const QString key = tagKey(tag);
    for (const QString &t : tags) {
        if (tagKey(t) == key)
            return true;
    }
    return false;
}

QStringList tagsByUsage(const QList<model::Shot *> &shots)
{
    struct Entry
    {
        QString spelling;
        int count = 0;
    };
    // entries keeps the order first met, indexOf the position of each key in it; positions stay
    // good when the list grows. Red, blue, red gives Red 2, blue 1.
    QList<Entry> entries;
    QHash<QString, qsizetype> indexOf;
    for (const model::Shot *shot : shots) {
        if (!shot)
            continue;
        for (const QString &tag : shot->tags()) {
            const QString key = tagKey(tag);
            const auto it = indexOf.constFind(key);
            if (it == indexOf.constEnd()) {
                indexOf.insert(key, entries.size());
                entries.append({tag, 1});
            } else {
                ++entries[*it].count;
            }
        }
    }
    QCollator collator(localization::currentLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const Entry &a, const Entry &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return collator.compare(a.spelling, b.spelling) < 0;
    });
    QStringList out;
    out.reserve(entries.size());
    for (const Entry &e : std::as_const(entries))
        out.append(e.spelling);
    return out;
}

QStringList filterTagSuggestions(const QStringList &first, const QStringList &second,
                                 const QStringList &excluded, const QString &query)
{
    // Keys of candidates taken join the excluded ones, so a tag of the first list is not offered
    // again from the second.
    QSet<QString> skip;
    for (const QString &t : excluded)
        skip.insert(tagKey(t));
    const QString q = tagKey(normalizeTag(query));
    QStringList out;
    for (const QStringList *list : {&first, &second}) {
        for (const QString &candidate : *list) {
            const QString key = tagKey(candidate);
            if (skip.contains(key))
                continue;
            if (q.isEmpty() || key.contains(q)) {
                skip.insert(key);
                out.append(candidate);
            }
        }
    }
    return out;
}

// From "Red", "Sea" to "red", "Sky" gives "+Sky / −Sea": the new case of Red has the same key and
// goes unmentioned.
QString tagChangeSummary(const QStringList &oldTags, const QStringList &newTags)
{
    QSet<QString> oldKeys;
    QSet<QString> newKeys;
    for (const QString &t : oldTags)
        oldKeys.insert(tagKey(t));
    for (const QString &t : newTags)
        newKeys.insert(tagKey(t));
    QStringList parts;
    for (const QString &t : newTags) {
        if (!oldKeys.contains(tagKey(t)))
            parts.append(QStringLiteral("+") + t);
    }
    for (const QString &t : oldTags) {
        if (!newKeys.contains(tagKey(t)))
            parts.append(QString(QChar(0x2212)) + t);
    }
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" / "));
    return newTags.join(QChar(0x3001));
}

} // namespace cloudsync
