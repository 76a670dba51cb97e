/*
 * Turns a shot table layout into JSON and back, and moves that JSON to and from the backend with
 * one remote call each way. Both requests wait for a session first; save() then sends the toJson()
 * form under the project id, and fetch() passes each returned row through fromJson(). Reading is
 * strict: one value of the wrong type rejects the whole record, which fetch() turns into a thrown
 * decode error, while an empty answer is a normal result with no record.
 */
#include "cloudsync/ShotTableLayoutSync.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Text.h"

#include <QJsonArray>
#include <cmath>

using namespace backend::client;
using namespace foundation;

namespace cloudsync {

namespace {

// QJsonObject::value() yields undefined for a missing key, so a missing key and an explicit null
// count as the same here. fromJson() applies this to the optional members only.
bool isAbsent(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined();
}

// All or nothing: ["a", 3] gives none rather than ["a"], while [] gives an empty list. A missing
// key arrives as undefined and fails the array test, which is how fromJson() enforces its two
// required lists.
std::optional<QStringList> textList(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

} // namespace

QJsonObject ShotTableLayoutPreferences::toJson() const
{
    QJsonObject o{{QStringLiteral("version"), version},
                  {QStringLiteral("visible_columns"), QJsonArray::fromStringList(visibleColumns)},
                  {QStringLiteral("column_order"), QJsonArray::fromStringList(columnOrder)},
                  {QStringLiteral("show_content"), showContent}};
    // These tests are for presence, not content: a member set to false or to an empty list is
    // still written, so it reads back as set.
    if (showThumbnail)
        o.insert(QStringLiteral("show_thumbnail"), *showThumbnail);
    if (pinnedColumns)
        o.insert(QStringLiteral("pinned_columns"), QJsonArray::fromStringList(*pinnedColumns));
    if (layoutOrder)
        o.insert(QStringLiteral("layout_order"), QJsonArray::fromStringList(*layoutOrder));
    if (columnTitles) {
        QJsonObject titles;
        for (auto it = columnTitles->begin(); it != columnTitles->end(); ++it)
            titles.insert(it.key(), it.value());
        o.insert(QStringLiteral("column_titles"), titles);
    }
    return o;
}

std::optional<ShotTableLayoutPreferences> ShotTableLayoutPreferences::fromJson(const QJsonObject &o)
{
    ShotTableLayoutPreferences p;
    const QJsonValue version = o.value(QLatin1String("version"));
    // QJsonValue reports every number as a double, so a whole number is recognised by truncation:
    // 2.0 passes as 2, 2.5 rejects the record.
    if (!version.isDouble() || std::trunc(version.toDouble()) != version.toDouble())
        return std::nullopt;
    p.version = qint64(version.toDouble());
    const auto visible = textList(o.value(QLatin1String("visible_columns")));
    const auto order = textList(o.value(QLatin1String("column_order")));
    const QJsonValue showContent = o.value(QLatin1String("show_content"));
    if (!visible || !order || !showContent.isBool())
        return std::nullopt;
    p.visibleColumns = *visible;
    p.columnOrder = *order;
    p.showContent = showContent.toBool();

    const QJsonValue showThumbnail = o.value(QLatin1String("show_thumbnail"));
    if (!isAbsent(showThumbnail)) {
        if (!showThumbnail.isBool())
            return std::nullopt;
        p.showThumbnail = showThumbnail.toBool();
    }
    // Each key is paired with a pointer to its member so that both lists follow one rule: absent
    // leaves the member unset, malformed rejects the record.
    for (const auto &[key, member] : {std::pair{"pinned_columns", &p.pinnedColumns},
                                      std::pair{"layout_order", &p.layoutOrder}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (isAbsent(v))
            continue;
        const auto list = textList(v);
        if (!list)
            return std::nullopt;
        *member = *list;
    }
    const QJsonValue titles = o.value(QLatin1String("column_titles"));
    if (!isAbsent(titles)) {
        if (!titles.isObject())
            return std::nullopt;
        QMap<QString, QString> map;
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

QCoro::Task<std::optional<ShotTableLayoutPreferences>> ShotTableLayoutSync::fetch(QUuid projectId, BackendClient *client)
{
    if (!client)
        client = BackendClient::instance();
    co_await requireSession(client);
    const QJsonObject params{{QString::fromLatin1("p_project_id"), text::uuidLower(projectId)}};
    const QJsonValue answer = co_await client->rpc(QString::fromLatin1("get_shot_table_layout_preferences"),
                                                   params);
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("get_shot_table_layout_preferences: expected a list"));
    const QJsonArray rows = answer.toArray();
    std::optional<ShotTableLayoutPreferences> first;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonValue prefs = rows.at(i).toObject().value(QLatin1String("preferences"));
        const auto decoded = prefs.isObject() ? ShotTableLayoutPreferences::fromJson(prefs.toObject()) : std::nullopt;
        // Every row must decode although only the first is returned, so a broken second row fails
        // the call too. toObject() on a non-object row gives an empty object, so the lookup above
        // finds nothing and the row is rejected here.
        if (!rows.at(i).isObject() || !decoded)
            throw BackendError::decode(QStringLiteral("get_shot_table_layout_preferences: a row does not decode"));
        if (i == 0)
            first = decoded;
    }
    co_return first;
}

// The arguments are taken by value because the coroutine may suspend on the session check before
// it reads them; references could dangle by then.
QCoro::Task<> ShotTableLayoutSync::save(QUuid projectId, ShotTableLayoutPreferences preferences, BackendClient *client)
{
    if (!client)
        client = BackendClient::instance();
    co_await requireSession(client);
    const QJsonObject params{{QString::fromLatin1("p_project_id"), text::uuidLower(projectId)},
                          {QString::fromLatin1("p_preferences"), preferences.toJson()}};
    co_await client->rpc(QString::fromLatin1("set_shot_table_layout_preferences"),
                         params);
}

} // namespace cloudsync
