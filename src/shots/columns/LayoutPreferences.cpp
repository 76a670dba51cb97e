/*
 * Turns a shot-table layout into the JSON object the backend exchanges and reads one back. Reading
 * is all or nothing: a wrong type in a known key makes fromJson() return none instead of a
 * half-filled layout, while unknown keys are ignored. Both directions keep an optional field that
 * is unset apart from one that is set but empty, so a layout written by toJson() reads back equal.
 */
#include "shots/columns/LayoutPreferences.h"

#include <QJsonArray>

namespace shots::columns {

namespace {

QJsonArray toArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

// A list of texts; none for anything else.
std::optional<QStringList> texts(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    // One element that is not a string refuses the whole list: ["a", 3] gives none, not ["a"]. An
    // empty array gives an empty list, which is not none.
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

bool absent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

} // namespace

// The first four keys are written whatever their value; the others only when their optional is
// set. A set but empty list is therefore written as [], not left out.
QJsonObject ShotTableLayoutPreferences::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("visible_columns"), toArray(visibleColumns));
    o.insert(QStringLiteral("column_order"), toArray(columnOrder));
    o.insert(QStringLiteral("show_content"), showContent);
    if (showThumbnail)
        o.insert(QStringLiteral("show_thumbnail"), *showThumbnail);
    if (pinnedColumns)
        o.insert(QStringLiteral("pinned_columns"), toArray(*pinnedColumns));
    if (layoutOrder)
        o.insert(QStringLiteral("layout_order"), toArray(*layoutOrder));
    if (columnTitles) {
        QJsonObject t;
        for (auto it = columnTitles->cbegin(); it != columnTitles->cend(); ++it)
            t.insert(it.key(), it.value());
        o.insert(QStringLiteral("column_titles"), t);
    }
    return o;
}

std::optional<ShotTableLayoutPreferences> ShotTableLayoutPreferences::fromJson(const QJsonObject &o)
{
    ShotTableLayoutPreferences p;
    const QJsonValue version = o.value(QStringLiteral("version"));
    // toInt() gives 0 for a number that is not whole or does not fit an int, so the comparison
    // refuses those: 1.5 is compared with 0 and fails, while 2.0 equals 2 and passes. Any whole
    // version is accepted here, not just 1.
    if (!version.isDouble() || version.toDouble() != double(version.toInt()))
        return std::nullopt;
    p.version = version.toInt();
    const auto visible = texts(o.value(QStringLiteral("visible_columns")));
    const auto order = texts(o.value(QStringLiteral("column_order")));
    const QJsonValue showContent = o.value(QStringLiteral("show_content"));
    if (!visible || !order || !showContent.isBool())
        return std::nullopt;
    p.visibleColumns = *visible;
    p.columnOrder = *order;
    p.showContent = showContent.toBool();

    const QJsonValue thumb = o.value(QStringLiteral("show_thumbnail"));
    if (!absent(thumb)) {
        if (!thumb.isBool())
            return std::nullopt;
        p.showThumbnail = thumb.toBool();
    }
    const QJsonValue pinned = o.value(QStringLiteral("pinned_columns"));
    if (!absent(pinned)) {
        // The test asks whether texts() returned a list, not whether the list has entries, so []
        // is accepted and kept as a set, empty list.
        if (!(p.pinnedColumns = texts(pinned)))
            return std::nullopt;
    }
    const QJsonValue layout = o.value(QStringLiteral("layout_order"));
    if (!absent(layout)) {
        if (!(p.layoutOrder = texts(layout)))
            return std::nullopt;
    }
    const QJsonValue titles = o.value(QStringLiteral("column_titles"));
    if (!absent(titles)) {
        if (!titles.isObject())
            return std::nullopt;
        QMap<QString, QString> map;
        // Kept in a named object so that begin() and end() below belong to the same one.
        const QJsonObject t = titles.toObject();
        for (auto it = t.begin(); it != t.end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        p.columnTitles = map;
    }
    return p;
}

} // namespace shots::columns
