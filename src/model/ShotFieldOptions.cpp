/*
 * Builds the suggestion lists for five text fields of a shot and converts their values between
 * stored and displayed form. options() gathers one field from the shots and hands the values to
 * mergedOptions(), which puts the presets first, then drops blanks and duplicates; focal lengths
 * branch off to be normalized and sorted by number. Stored preset texts double as translation
 * keys, so displayText() and storedValue() are inverse walks over the same preset list. The only
 * state kept between calls is constant tables and a locale, each built on first use.
 */
#include "model/ShotFieldOptions.h"

#include "model/Shot.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>

using namespace store;
using namespace foundation;

namespace model {

namespace ShotFieldOptions {

namespace {

QString lookup(const QString &key, const QString &languageCode)
{
    return languageCode.isEmpty() ? L(key) : localization::lookupIn(languageCode, key);
}

// The whole text must be consumed, so "1.2.3" gives no number rather than 1.2.
std::optional<double> readDecimal(const QString &s)
{
    // Without this check an empty text would read as 0, since strtod_l stops at its start, which
    // is also its end.
    if (s.isEmpty())
        return std::nullopt;
    const QByteArray bytes = s.toUtf8();
    // A fixed C locale keeps the full stop as decimal separator whatever locale the process runs
    // in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return v;
}

// The number at the start of a focal-length text: the longest leading run of
// numeric characters and full stops, when it reads as a decimal number.
std::optional<double> lensNumber(const QString &s)
{
    // A range counts by its first number: "24-70mm" stops at the hyphen and gives 24. isNumber()
    // also accepts digits outside ASCII, which readDecimal() then rejects.
    qsizetype n = 0;
    while (n < s.size() && (s.at(n).isNumber() || s.at(n) == u'.'))
        ++n;
    return readDecimal(s.left(n));
}

} // namespace

QString rawValue(Category c)
{
    switch (c) {
    case Category::size: return QStringLiteral("size");
    case Category::movement: return QStringLiteral("movement");
    case Category::focalLength: return QStringLiteral("focalLength");
    case Category::shootingTime: return QStringLiteral("shootingTime");
    case Category::shootingScene: return QStringLiteral("shootingScene");
    }
    return QString();
}

const QList<Category> &allCategories()
{
    static const QList<Category> all{Category::size, Category::movement, Category::focalLength,
                                     Category::shootingTime, Category::shootingScene};
    return all;
}

// Searches allCategories(), so a category left out of that list cannot be found by its raw value.
std::optional<Category> categoryFromRawValue(const QString &raw)
{
    for (Category c : allCategories())
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

// These texts are what shots store, so changing one cuts existing shots off from its translation.
// The order matters too: mergedOptions() keeps it, and shootingTimeRank() uses the position as
// rank.
const QStringList &presets(Category c)
{
    static const QStringList size{QString::fromUtf8("远景"), QString::fromUtf8("全景"),
                                  QString::fromUtf8("中景"), QString::fromUtf8("近景"),
                                  QString::fromUtf8("特写"), QString::fromUtf8("大特写")};
    static const QStringList movement{QString::fromUtf8("推"), QString::fromUtf8("拉"),
                                      QString::fromUtf8("摇"), QString::fromUtf8("移"),
                                      QString::fromUtf8("跟"), QString::fromUtf8("升降"),
                                      QString::fromUtf8("环绕"), QString::fromUtf8("手持"),
                                      QString::fromUtf8("固定")};
    static const QStringList focal{QStringLiteral("16mm"), QStringLiteral("24mm"),
                                   QStringLiteral("35mm"), QStringLiteral("50mm"),
                                   QStringLiteral("85mm"), QStringLiteral("135mm")};
    static const QStringList time{QString::fromUtf8("日出"), QString::fromUtf8("日景"),
                                  QString::fromUtf8("黄昏"), QString::fromUtf8("夜景")};
    static const QStringList none;
    switch (c) {
    case Category::size: return size;
    case Category::movement: return movement;
    case Category::focalLength: return focal;
    case Category::shootingTime: return time;
    case Category::shootingScene: return none;
    }
    return none;
}

// Only presets are translated; the user's own texts and all focal lengths come back unchanged.
QString displayText(const QString &value, Category c, const QString &languageCode)
{
    if (c == Category::focalLength || !presets(c).contains(value))
        return value;
    return lookup(value, languageCode);
}

// Finds the preset whose display text in the given language matches exactly. Anything else is
// returned as it is, which also lets an already stored preset through.
QString storedValue(const QString &display, Category c, const QString &languageCode)
{
    for (const QString &p : presets(c))
        if (displayText(p, c, languageCode) == display)
            return p;
    return display;
}

// "50" becomes "50mm" and "24 ~ 70 MM" becomes "24-70mm". A text that doesn't fit the pattern,
// such as "24mm-70mm" with its unit in the middle, is only trimmed.
QString normalizedFocalLength(const QString &input)
{
    const QString trimmed = text::trimWhitespaceAndNewlines(input);
    static const QRegularExpression re(
        QString::fromUtf8("^(\\d+(?:\\.\\d+)?)(?:\\s*[-\u2013~\uFF5E]\\s*(\\d+(?:\\.\\d+)?))?\\s*(?:mm|毫米)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid())
        return trimmed;
    const auto m = re.match(trimmed);
    if (!m.hasMatch())
        return trimmed;
    QString out = m.captured(1);
    // The start is -1 when the optional second number took no part in the match.
    if (m.capturedStart(2) >= 0)
        out += u'-' + m.captured(2);
    return out + QStringLiteral("mm");
}

// Ranks run from 0 to 3 in preset order. The 4 for other texts must stay above the last preset
// index, so it has to grow with the list.
int shootingTimeRank(const QString &text)
{
    const QStringList &times = presets(Category::shootingTime);
    const qsizetype i = times.indexOf(text);
    return i < 0 ? 4 : int(i);
}

QStringList focalLengthOptions(const QList<std::optional<QString>> &values)
{
    QStringList candidates = presets(Category::focalLength);
    // An absent value becomes an empty text, which the loop below drops.
    for (const auto &v : values)
        candidates << normalizedFocalLength(v.value_or(QString()));

    QStringList unique;
    QSet<QString> seen;
    for (const QString &c : candidates) {
        const QString t = text::trimWhitespaceAndNewlines(c);
        if (t.isEmpty())
            continue;
        // Case is ignored for comparison only; the first spelling seen is kept, and presets come
        // first.
        const QString folded = t.toLower();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        unique << t;
    }

    QList<std::pair<std::optional<double>, QString>> keyed;
    keyed.reserve(unique.size());
    for (const QString &t : unique)
        keyed.append({lensNumber(t), t});
    // Numbered texts come first in ascending order, the rest after them. Stability keeps ties in
    // order of appearance, so the preset "24mm" stays ahead of "24-70mm".
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        // Both lack a number here, so they count as equal; this also guards the dereference below.
        if (!a.first)
            return false;
        return *a.first < *b.first;
    });
    QStringList out;
    out.reserve(keyed.size());
    for (const auto &k : keyed)
        out << k.second;
    return out;
}

// Outside focal lengths the result is the presets in their order, then other values as first met.
// Scenes have no presets, so only used values appear.
QStringList mergedOptions(Category c, const QList<std::optional<QString>> &values)
{
    if (c == Category::focalLength)
        return focalLengthOptions(values);
    QStringList candidates = presets(c);
    for (const auto &v : values)
        candidates << v.value_or(QString());
    QStringList out;
    QSet<QString> seen;
    for (const QString &cand : candidates) {
        const QString t = text::trimWhitespaceAndNewlines(cand);
        if (t.isEmpty())
            continue;
        // Converting before the duplicate check makes a preset's translated text and its stored
        // text count as one option.
        const QString stored = storedValue(t, c);
        if (seen.contains(stored))
            continue;
        seen.insert(stored);
        out << stored;
    }
    return out;
}

QStringList options(Category c, const QList<Shot *> &shots)
{
    // Blanks and repeats may be collected here because mergedOptions() removes them.
    QList<std::optional<QString>> values;
    values.reserve(shots.size());
    for (const Shot *shot : shots) {
        if (!shot)
            continue;
        switch (c) {
        case Category::size: values.append(shot->size()); break;
        case Category::movement: values.append(shot->movement()); break;
        case Category::focalLength: values.append(shot->focalLength()); break;
        case Category::shootingTime: values.append(shot->shootingTime()); break;
        case Category::shootingScene: values.append(shot->shootingScene()); break;
        }
    }
    return mergedOptions(c, values);
}

} // namespace ShotFieldOptions

} // namespace model
