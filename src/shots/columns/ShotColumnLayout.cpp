/*
 * Translates a shot table layout between three forms: comma-joined texts of raw values, lists of
 * columns, and the backend record that is also what the cache stores. Decoding tolerates unknown,
 * repeated and missing names, and normalized() writes the repaired result back as full texts. Both
 * preferences() and fromPreferences() go through normalized(), so a layout leaving or entering by
 * the backend form has a complete order. loadCached() reads the cached record and falls back to
 * the older settings, which it then saves through writeCache().
 */
#include "shots/columns/ShotColumnLayout.h"

#include "shots/columns/ColumnIds.h"

#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace foundation;

namespace shots::columns {

namespace {

const QString kNone = QStringLiteral("none");
const QString kTags = QStringLiteral("tags");

// Empty pieces vanish, so "size,,tags" gives two names. Pieces are not trimmed, so a name with a
// space beside it will not be recognised later.
QStringList pieces(const QString &raw) { return raw.split(QLatin1Char(','), Qt::SkipEmptyParts); }

// The raw values among the pieces, each at its first place.
QList<ShotColumn> namedColumns(const QString &raw)
{
    QList<ShotColumn> out;
    for (const QString &piece : pieces(raw)) {
        const auto column = ShotColumn::fromRawValue(piece);
        if (column && !out.contains(*column))
            out << *column;
    }
    return out;
}

// Visible text of the columns of `order` that are in `visible`.
QString visibleText(const QList<ShotColumn> &order, const QSet<ShotColumn> &visible)
{
    // Walks the order and not the set, because a QSet has no dependable sequence and the text must
    // list columns as displayed.
    QList<ShotColumn> shown;
    for (ShotColumn c : order) {
        if (visible.contains(c))
            shown << c;
    }
    return ShotColumnLayout::encodeVisible(shown);
}

// Applies a rule to each id in turn and drops those it gives no answer for, so the result can be
// shorter than the input but keeps its sequence.
QStringList mapIds(const QStringList &ids, std::optional<QString> (*rule)(const QString &))
{
    QStringList out;
    for (const QString &id : ids) {
        if (const auto mapped = rule(id))
            out << *mapped;
    }
    return out;
}

QMap<QString, QString> mapKeys(const QMap<QString, QString> &titles, std::optional<QString> (*rule)(const QString &))
{
    // Two keys that map to one (possible only for ids outside the known
    // forms) leave the later key's title.
    QMap<QString, QString> out;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
        if (const auto key = rule(it.key()))
            out.insert(*key, it.value());
    }
    return out;
}

} // namespace

ShotColumnLayout ShotColumnLayout::initial()
{
    ShotColumnLayout l;
    l.columnsRaw = encodeVisible(ShotColumn::defaultVisible());
    l.orderRaw = encodeOrder(ShotColumn::allCases());
    return l;
}

QString ShotColumnLayout::encodeVisible(const QList<ShotColumn> &columns)
{
    // An empty list needs its own word: written as "", it would be read back as the default
    // columns and everything the user had hidden would reappear.
    return columns.isEmpty() ? kNone : encodeOrder(columns);
}

QString ShotColumnLayout::encodeOrder(const QList<ShotColumn> &columns)
{
    QStringList raw;
    raw.reserve(columns.size());
    for (ShotColumn c : columns)
        raw << c.rawValue();
    return raw.join(QLatin1Char(','));
}

QList<ShotColumn> ShotColumnLayout::decodeVisible(const QString &raw)
{
    if (raw.isEmpty())
        return ShotColumn::defaultVisible();
    if (raw == kNone)
        return {};
    // A text made up of unknown names ends here with an empty list, not with the default one;
    // normalized() then writes it as "none".
    return namedColumns(raw);
}

QList<ShotColumn> ShotColumnLayout::decodeOrder(const QString &raw)
{
    QList<ShotColumn> list = namedColumns(raw);
    const QList<ShotColumn> &all = ShotColumn::allCases();
    // Goes through the defaults from first to last, so a column placed in one round can anchor the
    // next. For "status,size", movement to duration line up behind size, then tags lands right
    // after status and dialogue, note and takeNote follow it: status, tags, dialogue, note,
    // takeNote, size, movement and so on.
    for (qsizetype i = 0; i < all.size(); ++i) {
        const ShotColumn c = all.at(i);
        if (list.contains(c))
            continue;
        qsizetype at = -1;
        // Searches backwards from the nearest default neighbour and stops at the first one found.
        // After the first round size is in the list, so only size itself can end up without an
        // anchor and be appended.
        for (qsizetype j = i - 1; j >= 0 && at < 0; --j)
            at = list.indexOf(all.at(j));
        if (at >= 0)
            list.insert(at + 1, c);
        else
            list << c;
    }
    return list;
}

QList<ShotColumn> ShotColumnLayout::visibleColumns(const QString &visibleRaw, const QString &orderRaw)
{
    const QList<ShotColumn> visible = decodeVisible(visibleRaw);
    QList<ShotColumn> out;
    for (ShotColumn c : decodeOrder(orderRaw)) {
        if (visible.contains(c))
            out << c;
    }
    return out;
}

ShotColumnLayout ShotColumnLayout::normalized() const
{
    const QList<ShotColumn> order = decodeOrder(orderRaw);
    const QList<ShotColumn> decoded = decodeVisible(columnsRaw);
    QSet<ShotColumn> visible(decoded.cbegin(), decoded.cend());
    // The check needs the original pieces, because decodeOrder() has already added tags to the
    // order. Once the full order is written out it names tags, so a later pass leaves a hidden
    // tags column hidden. An empty order text is exempt, as it stands for the default order.
    const QStringList orderPieces = pieces(orderRaw);
    if (!orderPieces.isEmpty() && !orderPieces.contains(kTags))
        visible.insert(ShotColumn::tags);
    ShotColumnLayout n = *this;
    n.columnsRaw = visibleText(order, visible);
    n.orderRaw = encodeOrder(order);
    return n;
}

bool ShotColumnLayout::isCustomVisible(const QString &id) const
{
    // An id is hidden only when it is known and not in the visible list, so a newly created custom
    // column shows up without any change to the layout.
    return customVisible.contains(id) || !customKnown.contains(id);
}

void ShotColumnLayout::setCustomVisible(const QString &id, bool visible)
{
    // Recording the id as known is what makes hiding work: an unknown id would still count as
    // visible after being removed from the visible list.
    if (!customKnown.contains(id))
        customKnown << id;
    // Removing before appending prevents duplicates and moves an id that is switched on again to
    // the end.
    customVisible.removeAll(id);
    if (visible)
        customVisible << id;
}

ShotTableLayoutPreferences ShotColumnLayout::preferences() const
{
    // Works on a normalised copy, so even a layout with two empty texts sends explicit column
    // lists. In both lists the custom ids follow the built-in names.
    const ShotColumnLayout n = normalized();
    ShotTableLayoutPreferences p;
    p.version = 1;
    for (ShotColumn c : visibleColumns(n.columnsRaw, n.orderRaw))
        p.visibleColumns << c.backendName();
    p.visibleColumns << n.customVisible;
    for (ShotColumn c : decodeOrder(n.orderRaw))
        p.columnOrder << c.backendName();
    p.columnOrder << n.customKnown;
    p.showContent = n.showContent;
    p.showThumbnail = n.showThumbnail;
    // Arrangement ids need translating to the backend's vocabulary, while the custom ids above are
    // passed on as they are.
    p.pinnedColumns = mapIds(n.arrangement.pinned, &columnIds::toBackend);
    p.layoutOrder = mapIds(n.arrangement.order, &columnIds::toBackend);
    p.columnTitles = mapKeys(n.arrangement.titles, &columnIds::toBackend);
    return p;
}

ShotColumnLayout ShotColumnLayout::fromPreferences(const ShotTableLayoutPreferences &p)
{
    QList<ShotColumn> named;
    for (const QString &name : p.columnOrder) {
        if (const auto c = ShotColumn::fromBackendName(name))
            named << *c;
    }
    // Encoding and decoding again removes repeated names and fills in missing columns by the same
    // rule as for a stored text.
    const QList<ShotColumn> order = decodeOrder(encodeOrder(named));
    QSet<ShotColumn> visible;
    for (const QString &name : p.visibleColumns) {
        if (const auto c = ShotColumn::fromBackendName(name))
            visible.insert(*c);
    }
    // The same rule for tags as in normalized(), applied to the backend's list. It has to happen
    // here, since the order text built below is already complete and will not trigger it again.
    // The constant fits both vocabularies because the raw and backend words for tags are equal.
    if (!p.columnOrder.isEmpty() && !p.columnOrder.contains(kTags))
        visible.insert(ShotColumn::tags);

    ShotColumnLayout l;
    l.columnsRaw = visibleText(order, visible);
    l.orderRaw = encodeOrder(order);
    l.showContent = p.showContent;
    l.showThumbnail = p.showThumbnail.value_or(true);
    for (const QString &id : p.visibleColumns) {
        if (columnIds::isCustom(id))
            l.customVisible << id;
    }
    for (const QString &id : p.columnOrder) {
        if (columnIds::isCustom(id))
            l.customKnown << id;
    }
    l.arrangement.order = mapIds(p.layoutOrder.value_or(QStringList()), &columnIds::fromBackend);
    l.arrangement.pinned = mapIds(p.pinnedColumns.value_or(QStringList()), &columnIds::fromBackend);
    l.arrangement.titles = mapKeys(p.columnTitles.value_or(QMap<QString, QString>()), &columnIds::fromBackend);
    return l.normalized();
}

QString ShotColumnLayout::cacheKey(const QUuid &projectId, const QUuid &userId)
{
    // The key puts the user before the project, the reverse of the parameters. Changing the text
    // would orphan every stored entry.
    return QStringLiteral("mac.shotTable.layout.v1.") + text::uuidLower(userId) + QLatin1Char('.')
        + text::uuidLower(projectId);
}

ShotColumnLayoutCacheEntry ShotColumnLayout::loadCached(const QUuid &projectId, const QUuid &userId)
{
    return loadCached(projectId, userId, Settings::instance());
}

ShotColumnLayoutCacheEntry ShotColumnLayout::loadCached(const QUuid &projectId, const QUuid &userId,
                                                        Settings &settings)
{
    if (const auto data = settings.bytesValue(cacheKey(projectId, userId))) {
        const auto payload = ShotColumnLayoutCachePayload::fromJson(*data);
        // An absent entry, an unreadable one and one with another version all fall through to the
        // older settings, and the write below then replaces the entry.
        if (payload && payload->version == 1)
            return {fromPreferences(payload->preferences), payload->dirty};
    }
    ShotColumnLayout l;
    l.columnsRaw = settings.stringValue(QStringLiteral("kv.shotColumns")).value_or(QString());
    l.orderRaw = settings.stringValue(QStringLiteral("kv.shotColumnOrder")).value_or(QString());
    l.showContent = settings.boolValue(QStringLiteral("kv.shotShowContent")).value_or(true);
    l.showThumbnail = true;
    l = l.normalized();
    // Saving at once means the next load finds an entry, so later changes to the global settings
    // no longer affect this project.
    writeCache(projectId, userId, l, false, settings);
    return {l, false};
}

void ShotColumnLayout::writeCache(const QUuid &projectId, const QUuid &userId, const ShotColumnLayout &layout,
                                  bool dirty)
{
    writeCache(projectId, userId, layout, dirty, Settings::instance());
}

void ShotColumnLayout::writeCache(const QUuid &projectId, const QUuid &userId, const ShotColumnLayout &layout,
                                  bool dirty, Settings &settings)
{
    ShotColumnLayoutCachePayload payload;
    // Stores the normalised backend form, so a layout read back can differ in its texts from the
    // one passed in, for example a full order where "" was given.
    payload.preferences = layout.preferences();
    payload.dirty = dirty;
    payload.updatedAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    settings.setBytes(cacheKey(projectId, userId), payload.toJson());
}

QByteArray ShotColumnLayoutCachePayload::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("preferences"), preferences.toJson());
    o.insert(QStringLiteral("dirty"), dirty);
    o.insert(QStringLiteral("updatedAt"), updatedAt);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ShotColumnLayoutCachePayload> ShotColumnLayoutCachePayload::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QStringLiteral("version"));
    const QJsonValue prefs = o.value(QStringLiteral("preferences"));
    const QJsonValue dirty = o.value(QStringLiteral("dirty"));
    const QJsonValue updatedAt = o.value(QStringLiteral("updatedAt"));
    // toInt() gives 0 for a number that is not a whole int, so a version of 1.5 compares as 1.5
    // against 0 and is rejected. One missing or wrongly typed field discards the whole record.
    if (!version.isDouble() || version.toDouble() != double(version.toInt()) || !prefs.isObject()
        || !dirty.isBool() || !updatedAt.isDouble())
        return std::nullopt;
    const auto p = ShotTableLayoutPreferences::fromJson(prefs.toObject());
    if (!p)
        return std::nullopt;
    return ShotColumnLayoutCachePayload{version.toInt(), *p, dirty.toBool(), updatedAt.toDouble()};
}

} // namespace shots::columns
