/*
 * Translates texts keyed by their Chinese wording, fills in their placeholders and formats dates
 * for the interface language. A lookup resolves the current code, fetches that language's table
 * and searches the caller's areas before all others; a miss at any stage gives back the key
 * itself. The resolved code, the opened tables and the current table are cached behind one mutex.
 * Tables are handed out as shared pointers and searched without the lock, so replacing the table
 * root does not disturb a lookup in progress.
 */
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"

#include "foundation/LanguagePreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QTranslator>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace foundation {

namespace {

// All translation files of one language, one text area each: the file
// <area>.qm holds the single context <area>. Immutable once loaded, so lookups
// need no lock; QTranslator::translate() is const and reentrant.
class TranslationTable
{
public:
    // Sorting by name fixes the order of the fallback search. Files that do not load are left out,
    // so a table can end up empty, which tableForLocked() treats as no table.
    explicit TranslationTable(const QString &dir)
    {
        const QDir d(dir);
        const QStringList files = d.entryList({QStringLiteral("*.qm")}, QDir::Files, QDir::Name);
        for (const QString &f : files) {
            auto t = std::make_unique<QTranslator>();
            if (t->load(d.filePath(f)))
                m_areas.push_back(Area{QFileInfo(f).completeBaseName().toUtf8(), std::move(t)});
        }
    }
    bool isEmpty() const { return m_areas.empty(); }

    // The caller's areas first (in the order given), then the others in
    // alphabetical order. `n` is the count of a counted text (-1: none).
    QString lookup(const char *areas, const char *utf8Key, int n = -1) const
    {
        // Without areas the list is empty and the search goes straight to the second loop.
        const QByteArrayView wanted(areas ? areas : "");
        for (const QByteArrayView name : names(wanted)) {
            for (const Area &a : m_areas) {
                if (a.name == name) {
                    QString s = translate(a, utf8Key, n);
                    if (!s.isEmpty())
                        return s;
                }
            }
        }
        for (const Area &a : m_areas) {
            // Already searched above.
            if (contains(wanted, a.name))
                continue;
            QString s = translate(a, utf8Key, n);
            if (!s.isEmpty())
                return s;
        }
        // The null string is the sign of a miss that lookupUtf8() tests for.
        return QString();
    }

private:
    // Declared ahead because the signature of translate() names it before its definition.
    struct Area;

    // A counted lookup asks for the form the count takes in the table's
    // language; a plain message has only one, which then answers for all.
    static QString translate(const Area &a, const char *utf8Key, int n)
    {
        QString s = a.translator->translate(a.name.constData(), utf8Key, nullptr, n);
        if (s.isEmpty() && n >= 0)
            s = a.translator->translate(a.name.constData(), utf8Key);
        return s;
    }

    // The name doubles as the translation context, so it is kept as terminated UTF-8. The
    // translator is held by pointer because a QObject cannot be moved when the vector grows.
    struct Area {
        QByteArray name;
        std::unique_ptr<QTranslator> translator;
    };

    // Splits at blanks. The views point into the caller's text and must not outlive it.
    static QList<QByteArrayView> names(QByteArrayView list)
    {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= list.size(); ++i) {
            // The end of the list acts as a last separator. For "a  b" the second blank finds i ==
            // start and adds nothing, so the result is "a" and "b".
            if (i == list.size() || list.at(i) == ' ') {
                if (i > start)
                    out.append(list.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    static bool contains(QByteArrayView list, const QByteArray &name)
    {
        for (const QByteArrayView n : names(list)) {
            if (n == name)
                return true;
        }
        return false;
    }

    std::vector<Area> m_areas;
};

using TablePtr = std::shared_ptr<const TranslationTable>;

// Not recursive: code that holds it must not call resolvedCode(), currentTable() or any other
// function here that locks it.
QMutex g_mutex; // guards everything below

QString g_root = QStringLiteral(":/i18n");
std::map<QString, TablePtr> g_loaded; // tables opened so far, by code

// One-slot cache: resolved code.
struct CodeCache {
    // Compared with the current selection and preferred languages at each use, so a change of
    // either needs no explicit reset.
    bool valid = false;
    AppLanguage selection = AppLanguage::System;
    QStringList preferred;
    QString code;
} g_codeCache;

// One-slot cache: table of the current code (null = no table; keys as written).
struct TableCache {
    // Keyed by the code alone, which is why setTableRoot() has to reset it: the same code then
    // stands for other files.
    bool valid = false;
    QString code;
    TablePtr table;
} g_tableCache;

// Caller holds g_mutex.
TablePtr tableForLocked(const QString &code)
{
    auto it = g_loaded.find(code);
    // A null entry counts as found, so a language without files is looked for on disk only once
    // per root.
    if (it != g_loaded.end())
        return it->second;
    TablePtr table;
    // The keys are already simplified Chinese, so this code never gets a table. For "zh-Hant" the
    // folder under the default root is ":/i18n/zh_Hant".
    if (code != QLatin1String("zh-Hans")) {
        const QString dir = g_root + u'/' + QString(code).replace(u'-', u'_');
        auto t = std::make_shared<TranslationTable>(dir);
        if (!t->isEmpty())
            table = t;
    }
    g_loaded.emplace(code, table);
    return table;
}

TablePtr currentTable()
{
    // Has to come before the lock below, since resolvedCode() takes the same mutex.
    const QString code = localization::resolvedCode();
    QMutexLocker lock(&g_mutex);
    if (g_tableCache.valid && g_tableCache.code == code)
        return g_tableCache.table;
    TablePtr table = tableForLocked(code);
    g_tableCache = TableCache{true, code, table};
    return table;
}

QString lookupUtf8(const TablePtr &table, const char *areas, const char *utf8Key, const QString &fallback, int n = -1)
{
    if (!table)
        return fallback;
    QString s = table->lookup(areas, utf8Key, n);
    return s.isNull() ? fallback : s;
}

} // namespace

QString lookupText(const char *areas, const char *zhKey)
{
    return lookupUtf8(currentTable(), areas, zhKey, QString::fromUtf8(zhKey));
}

// The count only selects the form; placeholders in the text are still there for the caller to
// fill.
QString lookupCountedText(const char *areas, const char *zhKey, qint64 n)
{
    // Plural rules look at the count modulo 10, 100 … : a huge count keeps
    // the form of "many".
    const int count = int(std::clamp<qint64>(n < 0 ? -n : n, 0, 1'000'000'000));
    return lookupUtf8(currentTable(), areas, zhKey, QString::fromUtf8(zhKey), count);
}

QString lookupText(const char *areas, const QString &zhKey)
{
    // Fetched first so that simplified Chinese skips the conversion to UTF-8.
    TablePtr table = currentTable();
    if (!table)
        return zhKey;
    return lookupUtf8(table, areas, zhKey.toUtf8().constData(), zhKey);
}

// Handles %@, %d, %ld, %lld, %lf and %%, each also with a position except %%. "%2$@/%1$@" with "a"
// and "b" gives "b/a". A placeholder without a matching value becomes empty text.
QString fillPlaceholders(const QString &format, const QVariantList &values)
{
    QString out;
    out.reserve(format.size() + 16);
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A "%" at the very end has nothing to introduce and is kept.
        if (c != u'%' || i + 1 >= n) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == u'%') {
            out += u'%';
            i = j;
            continue;
        }
        // Optional position "N$".
        int position = -1;
        qsizetype k = j;
        int num = 0;
        while (k < n && format.at(k).isDigit() && format.at(k).unicode() < 128) {
            num = num * 10 + (format.at(k).unicode() - u'0');
            ++k;
        }
        // Digits count only when "$" follows. Otherwise j stays on the first digit, no type
        // matches there, and "%5d" comes out unchanged.
        if (k > j && k < n && format.at(k) == u'$') {
            position = num - 1;
            j = k + 1;
        }
        // Only placeholders without a position use up values in turn: in "%2$d %d" the second one
        // takes the first value.
        auto valueAt = [&](bool advance) -> QVariant {
            int idx = position >= 0 ? position : next;
            if (position < 0 && advance)
                ++next;
            return idx >= 0 && idx < values.size() ? values.at(idx) : QVariant();
        };
        if (j < n && format.at(j) == u'@') {
            const QVariant v = valueAt(true);
            out += v.toString();
            i = j;
        } else if (format.mid(j, 3) == QLatin1String("lld")) {
            const QVariant v = valueAt(true);
            out += v.isValid() ? QString::number(v.toLongLong()) : QString();
            // Left on the placeholder's last character; the loop's own increment then steps past
            // it. The other branches do the same.
            i = j + 2;
        } else if (format.mid(j, 2) == QLatin1String("ld")) {
            const QVariant v = valueAt(true);
            out += v.isValid() ? QString::number(v.toLongLong()) : QString();
            i = j + 1;
        } else if (format.mid(j, 2) == QLatin1String("lf")) {
            // A fraction, as printf's "%f" writes it (six decimals).
            const QVariant v = valueAt(true);
            out += v.isValid() ? QString::number(v.toDouble(), 'f', 6) : QString();
            i = j + 1;
        } else if (j < n && format.at(j) == u'd') {
            const QVariant v = valueAt(true);
            out += v.isValid() ? QString::number(v.toLongLong()) : QString();
            i = j;
        } else {
            out += c; // not a placeholder: keep the "%" as written
        }
    }
    return out;
}

namespace localization {

QString resolvedCode()
{
    // Selection and languages are read before locking, so g_mutex is never held while the mutex of
    // the preferred languages is taken.
    const AppLanguage selection = LanguagePreferences::instance().selection();
    const QStringList preferred = appLanguage::preferredLanguages();
    QMutexLocker lock(&g_mutex);
    if (g_codeCache.valid && g_codeCache.selection == selection && g_codeCache.preferred == preferred)
        return g_codeCache.code;
    const QString code = appLanguage::code(selection, preferred);
    g_codeCache = CodeCache{true, selection, preferred, code};
    return code;
}

// Reads the given language whatever the current one is, and leaves the current-table cache alone.
QString lookupTextIn(const char *areas, const QString &code, const QString &zhKey)
{
    TablePtr table;
    {
        QMutexLocker lock(&g_mutex);
        table = tableForLocked(code);
    }
    if (!table)
        return zhKey;
    return lookupUtf8(table, areas, zhKey.toUtf8().constData(), zhKey);
}

bool hasTable(const QString &code)
{
    QMutexLocker lock(&g_mutex);
    // False for "zh-Hans" too, as its texts are the keys themselves.
    return tableForLocked(code) != nullptr;
}

// Any code other than the two Chinese ones gets US English.
QLocale localeFor(const QString &code)
{
    if (code == QLatin1String("zh-Hans"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    if (code == QLatin1String("zh-Hant"))
        return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale currentLocale()
{
    return localeFor(resolvedCode());
}

void setTableRoot(const QString &root)
{
    QMutexLocker lock(&g_mutex);
    g_root = root;
    // Lookups still running keep their old table alive through their own shared pointer. The code
    // cache stays, as it does not depend on the root.
    g_loaded.clear();
    g_tableCache = TableCache{};
}

} // namespace localization

QString formattedInAppLanguage(const QDateTime &date, DateStyle dateStyle, TimeStyle timeStyle)
{
    if (!date.isValid())
        return QString();
    const QString code = localization::resolvedCode();
    const QLocale locale = localization::localeFor(code);
    const bool en = code == QLatin1String("en");
    const QDateTime local = date.toLocalTime();

    QString datePattern;
    switch (dateStyle) {
    case DateStyle::Omitted: break;
    case DateStyle::Numeric: datePattern = en ? QStringLiteral("M/d/yyyy") : QStringLiteral("yyyy/M/d"); break;
    case DateStyle::Abbreviated: datePattern = en ? QStringLiteral("MMM d, yyyy") : QStringLiteral("yyyy年M月d日"); break;
    case DateStyle::Long: datePattern = en ? QStringLiteral("MMMM d, yyyy") : QStringLiteral("yyyy年M月d日"); break;
    case DateStyle::Complete: datePattern = en ? QStringLiteral("dddd, MMMM d, yyyy") : QStringLiteral("yyyy年M月d日 dddd"); break;
    }
    QString timePattern;
    // Also true for English, which the patterns below test first, so in effect it separates the
    // two Chinese forms. 15:05 reads "3:05 PM" in English and "15:05" in simplified Chinese;
    // traditional Chinese puts the marker before the hour.
    const bool twelveHour = code != QLatin1String("zh-Hans");
    switch (timeStyle) {
    case TimeStyle::Omitted: break;
    case TimeStyle::Shortened:
        timePattern = en ? QStringLiteral("h:mm AP") : (twelveHour ? QStringLiteral("APh:mm") : QStringLiteral("HH:mm"));
        break;
    // Both share the pattern with seconds; the time zone that sets Complete apart is added after
    // formatting.
    case TimeStyle::Standard:
    case TimeStyle::Complete:
        timePattern = en ? QStringLiteral("h:mm:ss AP") : (twelveHour ? QStringLiteral("APh:mm:ss") : QStringLiteral("HH:mm:ss"));
        break;
    }
    // Month and weekday names come from this locale, not from the system's.
    QString out = datePattern.isEmpty() ? QString() : locale.toString(local.date(), datePattern);
    if (!timePattern.isEmpty()) {
        QString t = locale.toString(local.time(), timePattern);
        if (timeStyle == TimeStyle::Complete)
            t += u' ' + local.timeZoneAbbreviation();
        // The separator is needed only when a date precedes the time; with both styles omitted the
        // result is empty.
        if (!out.isEmpty())
            out += en ? QStringLiteral(", ") : QStringLiteral(" ");
        out += t;
    }
    return out;
}

} // namespace foundation
