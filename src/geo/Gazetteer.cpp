// libgeonames is a GLib library; its headers must not see Qt's keyword macros.
#ifdef signals
#pragma push_macro("signals")
#undef signals
#define KORVANA_GEONAMES_SIGNALS
#endif
#include <geonames.h>
#ifdef KORVANA_GEONAMES_SIGNALS
#pragma pop_macro("signals")
#undef KORVANA_GEONAMES_SIGNALS
#endif

#include "geo/Gazetteer.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QByteArray>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

// glibc: bumped so that gettext forgets translations looked up under the
// previous LANGUAGE.
extern "C" int _nl_msg_cat_cntr;

namespace geo {

namespace {

// One lock for the whole process, because LANGUAGE and gettext's counter are process-wide too.
std::mutex &gettextMutex()
{
    static std::mutex m;
    return m;
}

// Sets LANGUAGE for one libgeonames call and puts the old value back.
// gettext ignores LANGUAGE under the "C" locale: messages then use
// C.UTF-8 (set once, and only when the process had no locale of its own).
class GettextLanguage
{
public:
    // m_lock is the first member, so it is taken before LANGUAGE is read and released only after
    // the destructor body has restored it. The mutex is not recursive: a thread that creates a
    // second guard while one is alive blocks itself, so nothing called under a guard may create
    // another.
    explicit GettextLanguage(const QByteArray &language) : m_lock(gettextMutex())
    {
        static const bool localeReady = [] {
            // With a null second argument setlocale() only reports the current locale.
            const char *messages = std::setlocale(LC_MESSAGES, nullptr);
            if (!messages || !std::strcmp(messages, "C") || !std::strcmp(messages, "POSIX"))
                std::setlocale(LC_MESSAGES, "C.UTF-8");
            return true;
        }();
        Q_UNUSED(localeReady);
        const char *old = std::getenv("LANGUAGE");
        // Kept apart from the value, so that a variable that was unset is unset again rather than
        // left empty.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("LANGUAGE", language.constData(), 1);
        ++_nl_msg_cat_cntr;
    }
    ~GettextLanguage()
    {
        if (m_had)
            ::setenv("LANGUAGE", m_old.constData(), 1);
        else
            ::unsetenv("LANGUAGE");
        ++_nl_msg_cat_cntr;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    bool m_had = false;
    QByteArray m_old;
};

QString geonamesText(const gchar *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Chinese text from one script into the other by ICU's transforms
// ("Hans-Hant", "Hant-Hans"); the text as it is where ICU has none.
class ScriptTransform
{
public:
    explicit ScriptTransform(const char *id)
    {
        UErrorCode error = U_ZERO_ERROR;
        m_transform.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, error));
        if (U_FAILURE(error))
            m_transform.reset();
    }
    QString apply(const QString &text) const
    {
        if (!m_transform || text.isEmpty())
            return text;
        // QString and ICU both hold UTF-16, so the text passes over without conversion.
        icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
        {
            // One transform serves all threads, so calls on it take turns; the text being changed
            // is local to each call.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transform->transliterate(u);
        }
        // The length is passed because ICU's buffer need not end with a null.
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    }

private:
    std::unique_ptr<icu::Transliterator> m_transform;
    mutable std::mutex m_mutex;
};

bool isTraditional(const QString &languageCode)
{
    return languageCode == QLatin1String("zh-Hant");
}

// The gettext catalogues of libgeonames hold few Traditional Chinese names:
// looked up under zh_TW, most names and every country come from its
// catalogue of plain "zh", in Simplified script.
QString inScriptOf(const QString &text, const QString &languageCode)
{
    if (!isTraditional(languageCode))
        return text;
    static const ScriptTransform toTraditional("Hans-Hant");
    return toTraditional.apply(text);
}

QString inSimplifiedScript(const QString &text)
{
    static const ScriptTransform toSimplified("Hant-Hans");
    return toSimplified.apply(text);
}

} // namespace

QByteArray Gazetteer::gettextLanguage(const QString &languageCode)
{
    // gettext tries the list from left to right, so zh_HK serves only what zh_TW lacks.
    if (languageCode == QLatin1String("zh-Hant"))
        return "zh_TW:zh_HK";
    if (languageCode == QLatin1String("en"))
        return "en";
    // Any other code, an empty one included, gets Simplified Chinese.
    return "zh_CN";
}

Gazetteer &Gazetteer::shared()
{
    static Gazetteer *g = new Gazetteer;
    return *g;
}

Gazetteer::Gazetteer()
{
    const GettextLanguage lang("en");
    const int n = geonames_get_n_cities();
    m_entries.reserve(size_t(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        GeonamesCity *c = geonames_get_city(i);
        if (!c) {
            // The placeholder keeps positions in m_entries equal to the library's city indexes,
            // which the other methods pass back to it.
            m_entries.push_back({0, 0, 0, 0, 0});
            continue;
        }
        const GeoPoint p{geonames_city_get_latitude(c), geonames_city_get_longitude(c)};
        const QPointF w = mercator::world(p);
        m_entries.push_back({float(p.latitude), float(p.longitude), float(w.x()), float(w.y()),
                             geonames_city_get_population(c)});
        geonames_city_free(c);
    }
    m_count = int(m_entries.size());
    m_grid.resize(gridSize * gridSize);
    for (int i = 0; i < m_count; ++i) {
        const Entry &e = m_entries[size_t(i)];
        // Scaling picks the cell: x 0.52 gives int(33.28) = 33. The clamp puts a coordinate of
        // exactly 1, longitude 180, into cell 63 instead of past the end.
        const int gx = std::clamp(int(e.wx * gridSize), 0, gridSize - 1);
        const int gy = std::clamp(int(e.wy * gridSize), 0, gridSize - 1);
        m_grid[size_t(gy * gridSize + gx)].push_back(i);
    }
    // citiesIn() relies on this order to leave a cell at the first city that is too small.
    for (auto &cell : m_grid)
        std::sort(cell.begin(), cell.end(), [this](int a, int b) {
            return m_entries[size_t(a)].population > m_entries[size_t(b)].population;
        });
}

QList<int> Gazetteer::search(const QString &query, const QString &languageCode) const
{
    QList<int> out;
    const QByteArray q = query.toUtf8();
    // A blank query ends here, but the blanks around other text are passed on to the library.
    if (q.trimmed().isEmpty() || m_count == 0)
        return out;
    // In Traditional Chinese the library matches the names it has, mostly
    // Simplified ones (see inScriptOf): the query is also looked for in
    // Simplified script.
    QList<QByteArray> queries{q};
    if (isTraditional(languageCode)) {
        const QByteArray s = inSimplifiedScript(query).toUtf8();
        // Text that the transform leaves unchanged would only repeat the same search.
        if (s != q)
            queries.append(s);
    }
    const GettextLanguage lang(gettextLanguage(languageCode));
    // Both searches can return the same city. The first hit decides its place, so matches for the
    // text as typed come before those found only through its Simplified form.
    QSet<int> listed;
    for (const QByteArray &text : std::as_const(queries)) {
        guint length = 0;
        gint *indexes = geonames_query_cities_sync(text.constData(), GEONAMES_QUERY_DEFAULT, &length, nullptr, nullptr);
        // A null array counts as no hits, and indexes outside the loaded table are dropped.
        // g_free() below accepts null.
        for (guint i = 0; indexes && i < length; ++i)
            if (indexes[i] >= 0 && indexes[i] < m_count && !listed.contains(indexes[i])) {
                listed.insert(indexes[i]);
                out.append(indexes[i]);
            }
        g_free(indexes);
    }
    return out;
}

City Gazetteer::city(int index, const QString &languageCode) const
{
    City out;
    // Failure shows in the result's index, which stays -1 here and when the library returns no
    // city.
    if (index < 0 || index >= m_count)
        return out;
    const GettextLanguage lang(gettextLanguage(languageCode));
    GeonamesCity *c = geonames_get_city(index);
    if (!c)
        return out;
    out.index = index;
    // Only the readable names change script; the country code and time zone are identifiers and
    // stay as they are. The strings are copied into QStrings before the city is freed.
    out.name = inScriptOf(geonamesText(geonames_city_get_name(c)), languageCode);
    out.state = inScriptOf(geonamesText(geonames_city_get_state(c)), languageCode);
    out.country = inScriptOf(geonamesText(geonames_city_get_country(c)), languageCode);
    out.countryCode = geonamesText(geonames_city_get_country_code(c));
    out.timeZone = geonamesText(geonames_city_get_timezone(c));
    out.point = {geonames_city_get_latitude(c), geonames_city_get_longitude(c)};
    out.population = geonames_city_get_population(c);
    geonames_city_free(c);
    return out;
}

QString Gazetteer::name(int index, const QString &languageCode) const
{
    {
        // This lock ends before city() waits for the gettext lock, so a slow library call never
        // holds up readers of the cache. Two threads may then look up the same name at once; the
        // later insert simply replaces the earlier.
        QMutexLocker lock(&m_nameMutex);
        const auto &names = m_names[languageCode];
        const auto it = names.constFind(index);
        if (it != names.constEnd())
            return *it;
    }
    const QString n = city(index, languageCode).name;
    QMutexLocker lock(&m_nameMutex);
    m_names[languageCode].insert(index, n);
    return n;
}

// Works in three passes: note which indexes the cache lacks, fetch those under one language guard,
// then read all names from the cache. The result has one entry per index given, in the same order,
// duplicates included.
QStringList Gazetteer::names(const QList<int> &indexes, const QString &languageCode) const
{
    QStringList out;
    QList<int> missing;
    {
        QMutexLocker lock(&m_nameMutex);
        const auto &known = m_names[languageCode];
        for (int i : indexes)
            if (!known.contains(i))
                missing.append(i);
    }
    if (!missing.isEmpty()) {
        // Names are gathered locally first, so the gettext lock is released before the cache lock
        // is taken. Calling city() inside the loop would take the gettext lock twice and block.
        QHash<int, QString> found;
        {
            const GettextLanguage lang(gettextLanguage(languageCode));
            for (int i : std::as_const(missing)) {
                if (i < 0 || i >= m_count)
                    continue;
                if (GeonamesCity *c = geonames_get_city(i)) {
                    found.insert(i, inScriptOf(geonamesText(geonames_city_get_name(c)), languageCode));
                    geonames_city_free(c);
                }
            }
        }
        QMutexLocker lock(&m_nameMutex);
        auto &known = m_names[languageCode];
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            known.insert(it.key(), it.value());
    }
    QMutexLocker lock(&m_nameMutex);
    const auto &known = m_names[languageCode];
    // An index without a name adds an empty string, which keeps the result aligned with the input.
    for (int i : indexes)
        out.append(known.value(i));
    return out;
}

GeoPoint Gazetteer::position(int index) const
{
    if (index < 0 || index >= m_count)
        return {};
    // Stored as floats, so this can differ slightly from the point that city() returns.
    const Entry &e = m_entries[size_t(index)];
    return {e.lat, e.lon};
}

quint32 Gazetteer::population(int index) const
{
    return index >= 0 && index < m_count ? m_entries[size_t(index)].population : 0;
}

std::optional<int> Gazetteer::nearest(const GeoPoint &point, double maxKm) const
{
    if (!point.isValid() || m_count == 0)
        return std::nullopt;
    // Candidates from the grid cells around the point, widened until a
    // ring of cells is wider than the distance allowed.
    const QPointF w = mercator::world(point);
    const int cx = std::clamp(int(w.x() * gridSize), 0, gridSize - 1);
    const int cy = std::clamp(int(w.y() * gridSize), 0, gridSize - 1);
    std::optional<int> best;
    // Starting from the limit lets one comparison both enforce maxKm, inclusive, and find the
    // minimum.
    double bestKm = maxKm;
    for (int ring = 0; ring < gridSize; ++ring) {
        for (int gy = cy - ring; gy <= cy + ring; ++gy) {
            if (gy < 0 || gy >= gridSize)
                continue;
            for (int gx = cx - ring; gx <= cx + ring; ++gx) {
                // Visits only the border of the square, as earlier rings covered the inside: 1
                // cell, then 8, then 16.
                if (std::max(std::abs(gx - cx), std::abs(gy - cy)) != ring)
                    continue;
                // Columns continue across the date line, so -1 becomes 63. The added gridSize is
                // needed because % keeps the sign of a negative number. Rows are skipped instead,
                // as the map ends at the poles.
                const int wx = ((gx % gridSize) + gridSize) % gridSize;
                for (int i : m_grid[size_t(gy * gridSize + wx)]) {
                    const Entry &e = m_entries[size_t(i)];
                    const double km = distanceKm(point, {e.lat, e.lon});
                    if (km <= bestKm) {
                        bestKm = km;
                        best = i;
                    }
                }
            }
        }
        // The smallest distance a city of the next ring can have.
        const double cellKm = 40075.0 / gridSize * std::cos(point.latitude * M_PI / 180);
        // Cells are about 626 km wide at the equator and 313 km at 60 degrees. With maxKm 50 at
        // the equator, ring 0 never stops the search (0 > 50 is false), so a city just across a
        // cell's edge is still found; ring 1 stops it, as 626 > 50.
        if (ring * cellKm > bestKm)
            break;
    }
    return best;
}

QList<int> Gazetteer::citiesIn(const QRectF &world, quint32 minPopulation, int limit) const
{
    struct Hit
    {
        int index;
        quint32 population;
    };
    std::vector<Hit> hits;
    // floor() and not a plain cast, which rounds towards zero: a left edge of -0.1 gives -6.4 and
    // must start at column -7. Columns stay unclamped because x may leave the unit square, while
    // rows are clamped.
    const int x0 = int(std::floor(world.left() * gridSize)), x1 = int(std::floor(world.right() * gridSize));
    const int y0 = std::max(0, int(std::floor(world.top() * gridSize)));
    const int y1 = std::min(gridSize - 1, int(std::floor(world.bottom() * gridSize)));
    if (x1 - x0 >= 2 * gridSize)
        return {};
    QSet<int> seen;
    for (int gy = y0; gy <= y1; ++gy)
        for (int gx = x0; gx <= x1; ++gx) {
            // Tells which copy of the world the column lies in: column 70 is column 6 of copy 1,
            // and column -3 is column 61 of copy -1.
            const int wrap = int(std::floor(double(gx) / gridSize));
            const int wx = gx - wrap * gridSize;
            for (int i : m_grid[size_t(gy * gridSize + wx)]) {
                const Entry &e = m_entries[size_t(i)];
                if (e.population < minPopulation)
                    break; // the cell is sorted by population
                // The city is moved into that copy before the exact test, since the cells only
                // narrow the choice and may reach beyond the box.
                const QPointF p(e.wx + wrap, e.wy);
                // A box wider than the world can meet a city in two copies; it is listed once.
                if (world.contains(p) && !seen.contains(i)) {
                    seen.insert(i);
                    hits.push_back({i, e.population});
                }
            }
        }
    std::sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.population > b.population; });
    QList<int> out;
    for (const Hit &h : hits) {
        // Applied after sorting, so the limit cuts the least populous hits. A limit of 0 or less
        // gives an empty list.
        if (int(out.size()) >= limit)
            break;
        out.append(h.index);
    }
    return out;
}

} // namespace geo
