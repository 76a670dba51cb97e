/*
 * Decides how wide each column of the shot table is and keeps the user's choices per project.
 * Automatic widths come from measuring the project's texts through a TextWidths cache that the
 * caller owns and passes in, then adding padding and clamping to limits. Manual widths are
 * multiples of defaultWidth(), so loading old point widths needs the project's aspect ratio.
 * Loading prefers the JSON payload and falls back to the older map of widths, and saving writes
 * both.
 */
#include "shots/table/ColumnWidths.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"
#include "shots/columns/ColumnIds.h"
#include "shots/table/CellText.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/TableStyle.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using model::ProjectCustomColumn;
using model::Shot;
namespace ids = shots::columns::columnIds;

namespace shots::table {

double roundPoints(double v)
{
    return std::round(v); // halves away from zero
}

// ---- payload ----------------------------------------------------------------

QByteArray WidthPayload::toJson() const
{
    QJsonObject prefs;
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it) {
        QJsonObject p;
        p.insert(QStringLiteral("mode"), it->mode == WidthPref::Mode::manual ? QStringLiteral("manual")
                                                                              : QStringLiteral("auto"));
        // An absent scale is left out rather than written as null, so an automatic column is just
        // {"mode":"auto"}.
        if (it->scale)
            p.insert(QStringLiteral("scale"), *it->scale);
        prefs.insert(it.key(), p);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("preferences"), prefs);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// All or nothing: one entry with an unknown mode or a scale of the wrong type rejects the whole
// payload, and loadWidthPreferences() then turns to the legacy widths.
std::optional<WidthPayload> WidthPayload::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue prefs = root.value(QStringLiteral("preferences"));
    // JSON numbers are doubles, so 2.0 passes as version 2 while 2.5 is refused. Whether the
    // version is a supported one is checked by loadWidthPreferences(), not here.
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) || !prefs.isObject())
        return std::nullopt;
    WidthPayload out;
    out.version = version.toInt();
    const QJsonObject p = prefs.toObject();
    for (auto it = p.constBegin(); it != p.constEnd(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject o = it->toObject();
        const QJsonValue mode = o.value(QStringLiteral("mode"));
        WidthPref pref;
        if (mode == QJsonValue(QStringLiteral("auto")))
            pref.mode = WidthPref::Mode::automatic;
        else if (mode == QJsonValue(QStringLiteral("manual")))
            pref.mode = WidthPref::Mode::manual;
        else
            return std::nullopt;
        const QJsonValue scale = o.value(QStringLiteral("scale"));
        // A missing or null scale is accepted for both modes and leaves the preference without
        // one.
        if (scale.isDouble())
            pref.scale = scale.toDouble();
        else if (!scale.isUndefined() && !scale.isNull())
            return std::nullopt;
        out.preferences.insert(it.key(), pref);
    }
    return out;
}

QString columnPreferencesKey(const QString &projectKey)
{
    return QStringLiteral("mac.shotTable.columnPreferences.") + projectKey;
}

QString columnWidthsKey(const QString &projectKey)
{
    return QStringLiteral("mac.shotTable.columnWidths.") + projectKey;
}

// ---- defaults and limits ------------------------------------------------------

double thumbnailColumnWidth(double ratio)
{
    // 80 pt high frames, except that a frame wider than 16:9 keeps the 16:9
    // width and gets lower: a cinema ratio (2.39:1) does not push the other
    // columns out of the table.
    return roundPoints(std::min(ratio, 16.0 / 9.0) * 80) + 24;
}

// Uses the same 16:9 cap as the column width. At 16:9, 106.67 rounds to 107 and gives 131, against
// 166 for the 80 pt frames.
double thumbnailFloorWidth(double ratio)
{
    return roundPoints(std::min(ratio, 16.0 / 9.0) * 60) + 24;
}

// Expects a width key, not a column id: "size" gives 56, but "col.size" would fall through to 60,
// as custom columns do. Manual preferences are multiples of these numbers, so changing one also
// changes what saved scales stand for.
double defaultWidth(const QString &key, double ratio)
{
    static const QHash<QString, double> fixed{
        {QStringLiteral("num"), 48},          {QStringLiteral("content"), 220},
        {QStringLiteral("size"), 56},         {QStringLiteral("movement"), 52},
        {QStringLiteral("focalLength"), 64},  {QStringLiteral("shootingTime"), 72},
        {QStringLiteral("shootingScene"), 88}, {QStringLiteral("duration"), 52},
        {QStringLiteral("status"), 90},       {QStringLiteral("tags"), 140},
        {QStringLiteral("dialogue"), 150},    {QStringLiteral("note"), 150},
        {QStringLiteral("takeNote"), 150}};
    if (key == QLatin1String("thumb"))
        return thumbnailColumnWidth(ratio);
    return fixed.value(key, 60);
}

// Accepts a column id or a width key. Equal bounds pin "lead" and "trail" to one width. Custom
// columns, notes and unknown ids share the last range.
WidthLimits widthLimits(const QString &id, double ratio)
{
    const QString key = columnId::widthKey(id);
    if (key == QLatin1String("spacer"))
        return {0, 100000};
    if (key == QLatin1String("lead"))
        return {42, 42};
    if (key == QLatin1String("trail"))
        return {50, 50};
    if (key == QLatin1String("num"))
        return {44, 200};
    // The ratio is not capped here, so a 2.39:1 frame may be widened to 502 although its default
    // stays at 166. The outer max keeps the upper bound from falling below 72 for very narrow
    // frames, as clamp() needs min <= max.
    if (key == QLatin1String("thumb"))
        return {72, std::max(72.0, roundPoints(ratio * 200) + 24)};
    if (key == QLatin1String("content"))
        return {72, 1400};
    if (key == QLatin1String("size") || key == QLatin1String("movement") || key == QLatin1String("focalLength")
        || key == QLatin1String("duration"))
        return {40, 600};
    if (key == QLatin1String("shootingTime") || key == QLatin1String("shootingScene"))
        return {56, 800};
    if (key == QLatin1String("status"))
        return {64, 420};
    if (key == QLatin1String("tags"))
        return {64, 800};
    if (key == QLatin1String("dialogue"))
        return {40, 1200};
    return {56, 1200};
}

// ---- text widths --------------------------------------------------------------

double TextWidths::width(const QString &text, const QFont &font)
{
    // A font sized in points reports a pixel size of -1, hence the fall back to the point size.
    // Family, size and weight are all that tells fonts apart in the key.
    QString key = font.family();
    key += u'|';
    key += QString::number(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF());
    key += u'|';
    key += QString::number(font.weight());
    key += u'|';
    key += text;
    const auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    // The whole cache is dropped rather than single entries. This happens before the insert, so it
    // never holds more than the limit.
    if (m_cache.size() >= limit)
        m_cache.clear();
    // Rounded up so that a column of whole points does not cut the text by a fraction.
    const double w = std::ceil(QFontMetricsF(font).horizontalAdvance(text));
    m_cache.insert(key, w);
    return w;
}

// ---- automatic widths --------------------------------------------------------

namespace {

// The bare title width; callers add their own padding, 23 for built-in and custom columns and 14
// for the number column.
double headerWidth(const QString &title, TextWidths &texts)
{
    return texts.width(title, tableHeaderFont());
}

// The pointer refers into the given list and is valid only while that list lives unchanged. Null
// when no column has the id.
const ProjectCustomColumn *findCustom(const QList<ProjectCustomColumn> &columns, const QString &id)
{
    const QString part = ids::customPart(id);
    for (const ProjectCustomColumn &c : columns)
        if (c.id == part)
            return &c;
    return nullptr;
}

// Each case sets the content width and its bounds, and the last line takes the wider of content
// and header before clamping. With cells needing 48 and a header needing 51, the column gets 51.
double builtinAuto(ShotColumn column, const WidthInputs &in, TextWidths &texts)
{
    const QString id = ids::of(column);
    // Titles are looked up by the full "col." id, not by the width key.
    const QString title = in.titles.contains(id) ? in.titles.value(id) : TableArrangement::defaultTitle(id);
    const double header = headerWidth(title, texts) + 23;
    double m = 0;
    WidthLimits bounds{40, 600};
    switch (column.value()) {
    case ShotColumn::size:
    case ShotColumn::movement:
    case ShotColumn::focalLength:
    case ShotColumn::shootingTime:
    case ShotColumn::shootingScene:
    case ShotColumn::duration: {
        const QFont &font = column == ShotColumn::duration ? tableDigitFont() : tableBodyFont();
        // Starting from the short title gives the column a sensible width even when there are no
        // shots or every cell is empty.
        double widest = texts.width(shortTitle(column), tableBodyFont());
        for (const Shot *s : in.shots)
            widest = std::max(widest, texts.width(cellText(column, *s), font));
        m = widest + 18;
        bounds = (column == ShotColumn::shootingTime || column == ShotColumn::shootingScene) ? WidthLimits{56, 800}
                                                                                             : WidthLimits{40, 600};
        break;
    }
    case ShotColumn::status: {
        double widest = 0;
        // Measures every possible status instead of those in use, so the column keeps its width
        // when a shot changes status.
        for (model::ShotStatus s : model::ShotStatus::allCases())
            widest = std::max(widest, texts.width(s.label(), tableChipFont()));
        m = widest + 45;
        bounds = {64, 420};
        break;
    }
    case ShotColumn::tags: {
        double largest = 0;
        // Only the first three tags count, each with 18 for its chip. Tags 30 and 40 wide need 48
        // + 58 + 12 = 118; a third one of 50 makes 186, which is cut to 150.
        for (const Shot *s : in.shots) {
            double sum = 0;
            const QStringList &tags = s->tags();
            for (qsizetype i = 0; i < std::min<qsizetype>(3, tags.size()); ++i)
                sum += texts.width(tags.at(i), tableChipFont()) + 18;
            largest = std::max(largest, sum);
        }
        m = std::min(largest + 12, 150.0);
        bounds = {64, 800};
        break;
    }
    case ShotColumn::dialogue:
    case ShotColumn::note:
    case ShotColumn::takeNote: {
        double widest = 0;
        for (const Shot *s : in.shots)
            widest = std::max(widest, texts.width(cellText(column, *s), tableBodyFont()));
        // Long texts stop widening the column at 150.
        m = std::min(widest + 18, 150.0);
        bounds = {56, 1200};
        break;
    }
    }
    // The header is compared after the caps above, so a long title can still take a column beyond
    // 150.
    return bounds.clamp(std::max(m, header));
}

} // namespace

// Takes a column id or a width key. The ratio matters only for the thumbnail column, and the shot
// pointers must not be null since they are dereferenced unchecked.
double autoWidth(const QString &rawId, const WidthInputs &in, TextWidths &texts)
{
    const QString id = columnId::widthKey(rawId);
    auto limited = [&](double w) { return widthLimits(rawId, in.ratio).clamp(roundPoints(w)); };
    if (id == QLatin1String("num")) {
        double widest = 0;
        for (const Shot *s : in.shots)
            widest = std::max(widest, texts.width(s->shotNumber(), tableNumberFont()));
        return limited(std::max(headerWidth(foundation::L("镜号"), texts) + 14, widest + 14));
    }
    // For 9:16 frames the own width is 45 + 24 = 69, which the limits raise to 72.
    if (id == QLatin1String("thumb"))
        return limited(thumbnailColumnWidth(in.ratio));
    if (id == QLatin1String("content")) {
        double widest = 0;
        const QString placeholder = foundation::L("输入画面内容…");
        // An empty shot is measured by its placeholder, so the prompt fits too. The header title
        // plays no part, and without shots the lower limit of 72 applies.
        for (const Shot *s : in.shots)
            widest = std::max(widest, texts.width(s->content().isEmpty() ? placeholder : s->content(),
                                                  tableContentFont()));
        return limited(widest + 20);
    }
    if (ids::isCustom(id)) {
        const ProjectCustomColumn *c = findCustom(in.customColumns, id);
        // The id may name a column the project does not have; it gets the plain default width.
        if (!c)
            return 60;
        const double header = headerWidth(c->name, texts) + 23;
        if (c->type == QLatin1String("select")) {
            double widest = 0;
            bool any = false;
            for (const Shot *s : in.shots) {
                // A select column stores the option's id, while the cell shows its name. Empty
                // values and ids without a matching option do not count.
                const QString value = s->customFields().value(c->id);
                if (value.isEmpty())
                    continue;
                if (const std::optional<ProjectCustomColumn::Option> o = c->option(value)) {
                    widest = std::max(widest, texts.width(o->name, tableChipFont()) + 16);
                    any = true;
                }
            }
            // A widest name of 40 gives 40 + 16 + 18 = 74. Without any chip, 72 or the header
            // decides.
            const double chips = (any ? widest : 0) + 18;
            return limited(std::max({72.0, header, chips}));
        }
        // Free text: the cells count up to 150, but a wider header still wins. The start value 18
        // is the padding of an empty cell.
        double cells = 18;
        for (const Shot *s : in.shots)
            cells = std::max(cells, texts.width(s->customFields().value(c->id), tableBodyFont()) + 18);
        return limited(std::max({72.0, header, std::min(cells, 150.0)}));
    }
    // The raw value has no "col." prefix, which is why the stripped id is used. The result skips
    // the rounding above because it is a sum of whole numbers, already clamped.
    if (const std::optional<ShotColumn> column = ShotColumn::fromRawValue(id))
        return builtinAuto(*column, in, texts);
    return 60;
}

// ---- storage ------------------------------------------------------------------

WidthPrefs loadWidthPreferences(foundation::Settings &settings, const QString &projectKey, double ratio)
{
    // A readable version-2 payload wins even if it lists no columns; the legacy widths are then
    // not consulted.
    if (const std::optional<QByteArray> json = settings.bytesValue(columnPreferencesKey(projectKey))) {
        const std::optional<WidthPayload> payload = WidthPayload::fromJson(*json);
        if (payload && payload->version == 2)
            return payload->preferences;
    }
    WidthPrefs prefs;
    const std::optional<QVariantMap> legacy = settings.mapValue(columnWidthsKey(projectKey));
    if (!legacy)
        return prefs;
    for (auto it = legacy->cbegin(); it != legacy->cend(); ++it) {
        bool ok = false;
        // QVariant would also convert strings and booleans to a double, so the stored type is
        // checked first and anything but a number is skipped.
        const QMetaType::Type type = QMetaType::Type(it->typeId());
        if (type != QMetaType::Double && type != QMetaType::Int && type != QMetaType::LongLong
            && type != QMetaType::UInt && type != QMetaType::ULongLong)
            continue;
        const double w = it->toDouble(&ok);
        if (!ok)
            continue;
        // Points become a multiple of the default: "size" at 84 gives 84 / 56 = 1.5, and 600 gives
        // 10.7, which is held at 8. Every legacy width thus becomes a manual one.
        const double d = defaultWidth(it.key(), ratio);
        const double scale = d >= 1 ? w / d : w;
        prefs.insert(it.key(), WidthPref::manual(qBound(0.2, scale, 8.0)));
    }
    return prefs;
}

void saveWidthPreferences(foundation::Settings &settings, const QString &projectKey, const WidthPrefs &prefs,
                          const QMap<QString, double> &widths)
{
    // The payload keeps its default version 2, the only one loadWidthPreferences() accepts.
    WidthPayload payload;
    payload.preferences = prefs;
    settings.setBytes(columnPreferencesKey(projectKey), payload.toJson());
    // The widths in points are the fallback for when the JSON cannot be used, so both are written
    // on every save. Their keys must be width keys, since loading passes them to defaultWidth().
    QVariantMap map;
    for (auto it = widths.cbegin(); it != widths.cend(); ++it)
        map.insert(it.key(), it.value());
    settings.setMap(columnWidthsKey(projectKey), map);
}

} // namespace shots::table
